/*
 * Builds the portal path of each kind of document, without the base address, passing each variable
 * part through PortalClient::pathSegment.
 */
#pragma once

#include "features/fichas/domain/entities/factura.h"
#include "features/shared/infrastructure/portal/portal_client.h"

#include <QString>

// Where each document is fetched from, for saving and for viewing alike.
namespace document_paths {

inline QString ficha(const QString &nombre)
{
    return QStringLiteral("vendrales/get_ficha/") + PortalClient::pathSegment(nombre);
}
inline QString imagen(const QString &nombre)
{
    return QStringLiteral("vendrales/get_imagen/") + PortalClient::pathSegment(nombre);
}
inline QString flyer(const QString &nombre)
{
    return QStringLiteral("vendrales/get_flyer/") + PortalClient::pathSegment(nombre);
}
inline QString factura(const FacturaArchivo &a)
{
    // The flag picks the route, then month, day and id follow in that order: an XML file "A12" of
    // "03" and "05" gives "vendrales/get_factura_xml/03/05/A12".
    return QString::fromLatin1(a.xml ? "vendrales/get_factura_xml/" : "vendrales/get_factura_pdf/")
           + PortalClient::pathSegment(a.month) + QLatin1Char('/') + PortalClient::pathSegment(a.day)
           + QLatin1Char('/') + PortalClient::pathSegment(a.facturaId);
}

} // namespace document_paths
