#pragma once

#include <QString>

// What a page says after saving several files in one step: "24 archivos guardados", or
// "22 archivos guardados, 2 con error".
inline QString batchSummary(int saved, int failed)
{
    QString text = saved == 1 ? QStringLiteral("1 archivo guardado") : QStringLiteral("%1 archivos guardados").arg(saved);
    if (failed > 0)
        text += QStringLiteral(", %1 con error").arg(failed);
    return text;
}

// What a page says when its download is stopped.
inline QString descargaCancelada()
{
    return QStringLiteral("Descarga cancelada");
}
