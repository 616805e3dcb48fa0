// Pure rules of photo selection and reduction: rounding, preview geometry,
// target size, captions and output names. No widgets here, so that tables
// of cases can test every rule directly; the window handlers call them.
#pragma once

#include "platform/file_names.h"
#include "reduction/outcome.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tasmira::rules {

// ---------------------------------------------------------------- rounding
// Every conversion of a floating-point value to a whole number rounds to the
// nearest whole number, halves to even (2.5 -> 2, 3.5 -> 4). A value that does
// not fit the target type gives no result, like an overflow.
std::optional<int16_t> toInteger(double value);
std::optional<int32_t> toLong(double value);

// ---------------------------------------------------------------- geometry
// All geometry is in twips (1/1440 inch); 15 twips make one logical pixel.
constexpr int kTwipsPerPixel = 15;

struct TwipsRect {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Maps a rectangle in twips to whole pixels: each edge rounds on its own,
// so that two rectangles sharing an edge in twips share it in pixels.
PixelRect toPixels(const TwipsRect& r);

// Preview of a photo of natural size w x h (twips): a landscape photo is
// shown 2500 wide, a portrait or square one 2300 high, the other side in
// proportion (single precision, as the preview control stores it).
struct PreviewSize {
    float width = 0;
    float height = 0;
};
constexpr int kPreviewLandscapeWidth = 2500;
constexpr int kPreviewMaxHeight = 2300;
PreviewSize fitPreview(float naturalWidth, float naturalHeight);

// The preview is centred on (4300, 2300).
constexpr float kPreviewCentreX = 4300;
constexpr float kPreviewCentreY = 2300;
TwipsRect centrePreview(float width, float height);

// The frame: its top and right edges on those of the preview, reaching 20
// twips further to the left and below.
constexpr float kFrameReach = 20;
TwipsRect frameAround(const TwipsRect& preview);

// Target size of the reduced photo from the preview's size w x h: 640 wide
// for a landscape preview, 480 otherwise, height in proportion. The ratio is
// taken from the preview width rounded to a whole number first, and the
// height from the preview height rounded first, as the working record holds
// them; each rounding is half to even.
constexpr int16_t kLandscapeTargetWidth = 640;
constexpr int16_t kPortraitTargetWidth = 480;
struct TargetSize {
    int16_t width = 0;   // 640 or 480
    int32_t height = 0;  // in proportion
    double ratio = 0;    // preview width (rounded) / target width
};
std::optional<TargetSize> targetSize(float previewWidth, float previewHeight);

// ---------------------------------------------------------------- captions
// File size in kilobytes: bytes / 1024, rounded half to even.
int32_t sizeInKilobytes(int64_t bytes);
// "Taille  <kilobytes> Ko" (two blanks after the word).
QString sizeCaption(int64_t bytes);

// ---------------------------------------------------------------- file names
// The working bitmap's name; a photo of that exact name (case counts) is
// refused, whatever its folder.
using platform::kWorkingBitmapName;
bool isWorkingBitmap(const QString& folder, const QString& fileName);

// Joins a folder and a name with "/" (even after a drive's root).
using platform::joinPath;

// The photo patterns of the file list, and whether a name matches one of
// them (letter case ignored). Besides bitmaps, JPEG and GIF, the kinds a
// phone or a web browser saves: the other JPEG endings, PNG, WebP, HEIC,
// HEIF and AVIF.
inline const QString kPhotoPatterns =
    QStringLiteral("*.bmp;*.jpg;*.gif;*.jpeg;*.jpe;*.png;*.webp;*.heic;*.heif;*.avif");
using platform::matchesPatterns;
// Whether a file name (without its folder) names a photo the program reads:
// it matches kPhotoPatterns, whatever its letter case.
bool isPhotoName(const QString& fileName);

// Orders file names as a French reader expects (accents and case ignored
// first, then accents, then case).
using platform::fileNameLess;

// ---------------------------------------------------------------- status texts
inline const QString kRefusedFile = QStringLiteral("REPERTOIRE NON VALIDE !");
inline const QString kFirstPhotoPrompt =
    QStringLiteral(" S\u00e9lectionnez une premi\u00e8re photo");
inline const QString kUnreadablePhoto = QStringLiteral("Photo illisible");
inline const QString kIncompletePhoto = QStringLiteral("Photo incompl\u00e8te");
inline const QString kPhotoTooLarge = QStringLiteral("Photo trop grande (plus de 250 Mpx)");
inline const QString kHeicTooLarge = QStringLiteral("Photo HEIC trop grande (plus de 100 Mpx)");
inline const QString kPhotoTooNarrow =
    QStringLiteral("Photo trop \u00e9troite pour \u00eatre r\u00e9duite");
// "Réduction <n> effectuée"
QString reductionDone(int n);
// "Échec de la réduction <n>"
QString reductionFailed(int n);
// Why a reduction wrote nothing, after "Échec de la réduction <n> : ".
inline const QString kEarlierKept = QStringLiteral("fichier existant gard\u00e9");
inline const QString kTrashFull = QStringLiteral("corbeille pleine");
inline const QString kTrashUnreadable = QStringLiteral("corbeille illisible");
inline const QString kNoTrash = QStringLiteral("pas de corbeille");
inline const QString kForeignLink = QStringLiteral("lien Tasmira d'un autre utilisateur");
inline const QString kLinkToForeignFolder =
    QStringLiteral("lien Tasmira vers un dossier qui n'est pas \u00e0 vous");
// "Échec de la réduction <n> : <why>"
QString reductionFailed(int n, const QString& why);
// "Échec de la réduction <n> : <why of the trash>, fichier existant gardé",
// or without the trash's reason when there is none to give.
QString earlierKept(int n, const QString& trashReason);
// "<written> REDUCTIONS EFFECTUEES", with the failures when there were any:
// "2 REDUCTIONS EFFECTUEES, 1 ECHEC", and then the reason of the first
// failure when it has one: "2 REDUCTIONS EFFECTUEES, 1 ECHEC : disque plein".
QString passDone(int written, int failed, const QString& firstReason = {});
// What a screen reader says when Stop ends a pass that had written
// `reduced` photos.
QString passStopped(int reduced);

// Reasons of a failure, after the words of the failure.
inline const QString kDiskFull = QStringLiteral("disque plein");
inline const QString kReadOnlyFolder = QStringLiteral("dossier en lecture seule");
inline const QString kCacheUnwritable = QStringLiteral("cache non inscriptible");
inline const QString kNoHomeFolder = QStringLiteral("pas de dossier personnel");
inline const QString kTrashCopyFailed =
    QStringLiteral("corbeille sur un autre volume, copie impossible");
inline const QString kNoMemory = QStringLiteral("m\u00e9moire insuffisante");
inline const QString kMediumError =
    QStringLiteral("erreur d'\u00e9criture sur le support (carte retir\u00e9e ?)");
inline const QString kMediumGone = QStringLiteral("carte ou disque retir\u00e9");
inline const QString kFolderGone = QStringLiteral("dossier disparu (carte retir\u00e9e ?)");
inline const QString kNameRefused = QStringLiteral("nom refus\u00e9 par le support");
inline const QString kNameTooLong = QStringLiteral("nom trop long pour le support");
// The characters that the file systems of memory cards (FAT, exFAT) refuse
// in a name, and what is said of a title that holds one.
inline const QString kCardForbiddenCharacters = QStringLiteral(":?*\"<>|");
inline const QString kTitleRefusedByCard =
    QStringLiteral("titre refus\u00e9 par la carte (ni : ? * \" < > |)");
// The output sub-folder: a file of its name, or a folder that cannot be made.
inline const QString kOutputFolderBlocked =
    QStringLiteral("un fichier nomm\u00e9 Tasmira bloque le dossier");
inline const QString kCardWriteProtected =
    QStringLiteral("carte prot\u00e9g\u00e9e en \u00e9criture, dossier Tasmira non cr\u00e9\u00e9");
inline const QString kOutputFolderNotMade = QStringLiteral("dossier Tasmira non cr\u00e9\u00e9");
inline const QString kOutputFolderMissing =
    QStringLiteral("dossier Tasmira absent (carte retir\u00e9e ?)");
inline const QString kNoPhotoLoaded = QStringLiteral("aucune photo charg\u00e9e");
inline const QString kMetadataNotWritten =
    QStringLiteral("date et appareil non \u00e9crits dans la photo");
inline const QString kNameNotTaken = QStringLiteral("le fichier r\u00e9duit n'a pas pris son nom");
inline const QString kNewFileLost =
    QStringLiteral("le fichier r\u00e9duit a disparu avant de prendre son nom");
inline const QString kConversionFailed = QStringLiteral("conversion impossible");
inline const QString kNotFlushed = QStringLiteral("\u00e9criture sur le disque non confirm\u00e9e");
inline const QString kStopped = QStringLiteral("r\u00e9duction arr\u00eat\u00e9e");
// The reason a system error number gives, whatever the step: a full disk
// (ENOSPC, EDQUOT), a folder that cannot be written (EROFS, EACCES, EPERM),
// an input-output error (EIO, as when a card is pulled out while it is
// written), a medium gone (ENODEV, ENXIO, ENOMEDIUM), a folder gone
// (ENOENT), no memory, a name the file system refuses (EINVAL,
// ENAMETOOLONG); empty for any other.
QString errorReason(int error);
// What the converter's result code says, in words; every code the
// converter defines has its own, and an unknown one is named by its number.
QString converterReason(int code);
// Why a reduction failed, in the words that follow "Échec de la réduction
// <n> : " (or the whole words of a title that cannot be used); empty when
// there is nothing more to say, and for a reduction that was written.
QString failureReason(const ReductionOutcome& outcome);
// What the status line says of reduction number n: "Réduction <n>
// effectuée", or its failure with the reason when there is one.
QString reductionResult(int n, const ReductionOutcome& outcome);

// ---------------------------------------------------------------- output names
// The name of reduced photo number n: title + " " + n + ".jpg".
QString outputName(const QString& title, int n);

// Whether a title can go into a file name of the output folder: it must not
// hold "/" or "\\" or a control character (C0, DEL, C1: NUL, tab, line
// breaks...), must not be "." or "..", and the name it makes must fit the
// file system (255 bytes). Any other title, the empty one included, is good.
enum class TitleCheck { Good, BadCharacters, TooLong };
TitleCheck checkTitle(const QString& title, int n);
inline const QString kBadTitle = QStringLiteral("Titre non valide (ni / ni \\, ni . ou ..)");
inline const QString kTitleTooLong = QStringLiteral("Titre trop long pour un nom de fichier");

// The output path: folder + "/Tasmira/" + output name.
inline const QString kOutputFolderName = QStringLiteral("Tasmira");
QString outputPath(const QString& folder, const QString& title, int n);

}  // namespace tasmira::rules
