/*
 * Builds a font of the requested pixel height, registering the family substitution before the
 * first one is made.
 */
#include "app/window_fonts.h"

namespace timetable {

QFont windowFont(int pixelHeight)
{
    // A static's initialiser runs once, so later calls skip the registration.
    static const bool mapped = [] {
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
        return true;
    }();
    (void)mapped;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(pixelHeight);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace timetable
