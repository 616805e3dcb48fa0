/*
 * Plays through one QSoundEffect, made on first use and kept; its source is set again only when
 * the path changes, and paths that are not files are skipped.
 */
#include "platform/sound.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace tasmira::platform {

Sound::Sound() = default;
Sound::~Sound() = default;

void Sound::play(const QString& path) {
    if (!QFileInfo(path).isFile()) return;
    if (!effect_) effect_ = std::make_unique<QSoundEffect>();
    const QUrl url = QUrl::fromLocalFile(path);
    if (effect_->source() != url) effect_->setSource(url);
    effect_->play();
}

}  // namespace tasmira::platform
