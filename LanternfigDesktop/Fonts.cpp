/*
 * Picks the text families, preferring the pinned one when the font database lists it; each is
 * looked up on the first call and kept, so a font installed later is not noticed until restart.
 */
#include "Fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace lanternfig::Fonts {

namespace {

QString pinnedOr(const char* pinned, QFontDatabase::SystemFont fallback) {
    const QString family = QString::fromLatin1(pinned);
    if (QFontDatabase::families().contains(family)) return family;
    return QFontDatabase::systemFont(fallback).family();
}

}  // namespace

QString ui() {
    static const QString family = pinnedOr("DejaVu Sans", QFontDatabase::GeneralFont);
    return family;
}

QString mono() {
    static const QString family = pinnedOr("DejaVu Sans Mono", QFontDatabase::FixedFont);
    return family;
}

}  // namespace lanternfig::Fonts
