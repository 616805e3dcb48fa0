// The main window's record of working values: the selected photo, its
// natural size, the preview ratio, the target size, the quality, the counter
// and the last converter result. It lives as long as the main window and is
// never saved.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tasmira {

struct MainWindowState {
    // 2300, the preview height of a portrait or square photo.
    std::optional<int16_t> varHauteurMax;
    // Natural width and height of the accepted photo, in twips.
    std::optional<float> varLargeurPhoto;
    std::optional<float> varHauteurPhoto;
    // Target width in pixels (640 or 480).
    int16_t intLargeur = 0;
    // Full path of the accepted photo: folder + "/" + file name.
    QString strPhoto;
    // Preview width divided by target width.
    std::optional<double> varRapport;
    // Target height in pixels.
    int32_t lngHauteur = 0;
    // JPEG quality handed to the converter: 75 or 50.
    int16_t intQualite = 0;
    // Result of the last converter call.
    std::optional<int16_t> varRetour;
    // Number of the last single reduction, or of the photos reduced so far
    // in the current folder pass.
    int16_t intCompteur = 0;
};

}  // namespace tasmira
