/*
 * Builds the fonts for the windows through one shared helper, which registers the substitute
 * families before it makes its first font.
 */
#include "app/window_fonts.h"

namespace timetable {

namespace {

QFont designerFont(const QString& face, int pixelHeight)
{
    // A static's initializer runs once, on the first call, so later calls skip the registration.
    static const bool mapped = [] {
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"));
        return true;
    }();
    (void)mapped;
    QFont font(face);
    font.setPixelSize(pixelHeight);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace

QFont windowFont(int pixelHeight) { return designerFont(QStringLiteral("MS Sans Serif"), pixelHeight); }

QFont tahomaFont(int pixelHeight) { return designerFont(QStringLiteral("Tahoma"), pixelHeight); }

}  // namespace timetable
