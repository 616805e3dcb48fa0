// CMYK and YCCK photos, as print workflows save them: the four inks turned
// into sRGB through the photo's own ICC profile, with lcms2. Without a
// usable profile, the plain conversion that viewers share.
#include "platform/pictures_decoders.h"

#include "platform/log.h"

#include <lcms2.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace tasmira::platform::detail {

namespace {

struct ProfileClose {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDelete {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Profile = std::unique_ptr<void, ProfileClose>;
using Transform = std::unique_ptr<void, TransformDelete>;

// lcms2 reports a damaged profile through its error handler; such a profile
// is only a profile we cannot use. What it says goes to the program's log
// at its debug level only, when that is turned on.
void lcmsToLog(cmsContext, cmsUInt32Number code, const char* text) {
    qCDebug(reductionLog).noquote() << "lcms2:" << code << QString::fromUtf8(text);
}
void quietLcms() {
    static std::once_flag once;
    std::call_once(
        once, [] { cmsSetLogErrorHandler(reductionLog().isDebugEnabled() ? lcmsToLog : nullptr); });
}

// The transform from the profile's inks to sRGB, 4 bytes a pixel each side
// (blue, green, red, then a byte left as it was), or nothing when the
// profile is not a usable CMYK profile.
Transform cmykTransform(const QByteArray& icc, bool inverted) {
    if (icc.isEmpty()) return {};
    quietLcms();
    Profile cmyk(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
    if (!cmyk || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData) return {};
    Profile srgb(cmsCreate_sRGBProfile());
    if (!srgb) return {};
    // lcms2 makes its sRGB profile of version 4, and a version 4 profile
    // turns black point compensation on for the perceptual intent: the
    // darkest inks would be stretched to pure black, deeper than print
    // shows them and than other colour-managed readers give. As version 2,
    // the profile's own perceptual mapping is taken as it is.
    cmsSetProfileVersion(srgb.get(), 2.1);
    // Adobe's files store each ink inverted: 255 is no ink.
    const cmsUInt32Number in = inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8;
    return Transform(cmsCreateTransform(cmyk.get(), in, srgb.get(), TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                        cmsFLAGS_NOCACHE));
}

// The plain conversion: each ink takes its share of the light, black takes
// its share of what is left.
void plainCmyk(unsigned char* px, int count, bool inverted) {
    for (int i = 0; i < count; ++i, px += 4) {
        unsigned c = px[0], m = px[1], y = px[2], k = px[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Now 255 is no ink. Rounded: (a * b + 127) / 255.
        const auto share = [](unsigned a, unsigned b) { return (a * b + 127) / 255; };
        const QRgb rgb = qRgb(int(share(c, k)), int(share(m, k)), int(share(y, k)));
        std::memcpy(px, &rgb, 4);
    }
}

}  // namespace

void cmykToRgb(QImage& image, const QByteArray& icc, bool inverted) {
    const int w = image.width();
    const Transform transform = cmykTransform(icc, inverted);
    std::vector<unsigned char> row(transform ? size_t(w) * 4 : 0);
    for (int y = 0; y < image.height(); ++y) {
        auto* px = image.scanLine(y);
        if (!transform) {
            plainCmyk(px, w, inverted);
            continue;
        }
        cmsDoTransform(transform.get(), px, row.data(), cmsUInt32Number(w));
        auto* out = reinterpret_cast<QRgb*>(px);
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = row.data() + size_t(x) * 4;
            out[x] = qRgb(p[2], p[1], p[0]);
        }
    }
}

}  // namespace tasmira::platform::detail
