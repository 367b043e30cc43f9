/*
 * Turns a portal exchange into a short string a test can compare. outcomeOf runs the task to its
 * end, then prints either the answer it returned or the failure it threw, using describe for the
 * body and kindName for failures without a response to show. Exceptions of other types pass
 * through to the caller.
 */
#pragma once

// Portal answers and failures as one line each, so a table row shows the whole difference when
// it fails.

#include "fake_portal.h"
#include "run_to_end.h"
#include "features/shared/infrastructure/portal/portal_client.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// No value: the exchange goes to a port that refuses connections.
using Server = std::optional<FakeAnswer>;
// Lets QTest carry a Server as a data column.
Q_DECLARE_METATYPE(Server)

namespace portal_outcomes {

inline QString kindName(HttpFailure::Kind k)
{
    switch (k) {
    case HttpFailure::Kind::BadResponse:
        return QStringLiteral("BadResponse");
    case HttpFailure::Kind::ConnectionError:
        return QStringLiteral("ConnectionError");
    case HttpFailure::Kind::Other:
        return QStringLiteral("Other");
    }
    return QStringLiteral("?");
}

inline QString describe(const Decoded &d)
{
    if (std::holds_alternative<std::monostate>(d))
        return QStringLiteral("nothing");
    if (const auto *j = std::get_if<nlohmann::json>(&d))
        return QStringLiteral("json:") + QString::fromStdString(j->dump());
    return QStringLiteral("text:") + std::get<QString>(d);
}

inline QString outcomeOf(QCoro::Task<PortalAnswer> task)
{
    try {
        const PortalAnswer a = runToEnd(std::move(task));
        // Bytes win over the decoded body: status 200 with bytes 01 ff gives "200 bytes:01ff".
        if (!a.bytes.isEmpty())
            return QStringLiteral("%1 bytes:%2").arg(a.status).arg(QString::fromLatin1(a.bytes.toHex()));
        return QStringLiteral("%1 %2").arg(a.status).arg(describe(a.body));
    } catch (const HttpFailure &f) {
        if (f.kind() != HttpFailure::Kind::BadResponse)
            return kindName(f.kind());
        // The body is filled in last, so a "%1" inside it stays as text.
        return QStringLiteral("BadResponse %1 %2").arg(f.status()).arg(describe(f.body()));
    } catch (const PlainFailure &) {
        return QStringLiteral("PlainFailure");
    }
}

} // namespace portal_outcomes
