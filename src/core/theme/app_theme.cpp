/*
 * Fills the colour table by role index from a light scheme that is generated from the seed colour.
 */
#include "app_theme.h"

AppColorScheme::AppColorScheme(const color::TonalSpotScheme &scheme)
{
    const auto argbs = scheme.allRoles();
    for (std::size_t i = 0; i < argbs.size(); ++i)
        m_colors[i] = QColor::fromRgba(argbs[i]);
}

AppThemeData AppTheme::getTheme()
{
    return AppThemeData(AppColorScheme(color::TonalSpotScheme(seedColor, /*isDark=*/false)));
}
