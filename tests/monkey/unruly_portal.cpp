/*
 * Plays a portal that answers believably about half the time and goes wrong in the rest. A request
 * reported by FakePortal reaches answer, which builds a plausible reply, may pass it through
 * misbehave, hands the result back with once and records the exchange under the current step. Held
 * replies wait in m_gates until releaseOne or releaseAll lets them go. Choices are drawn with roll
 * from one seeded generator, so adding, removing or reordering a roll changes what a known seed
 * replays.
 */
#include "unruly_portal.h"

#include "documents.h"

#include <QUrlQuery>

namespace monkey {

namespace {

// Names a portal may well send: spaces, accents, case twins, path-like and long ones.
const char *const kNames[] = {
    "TZ-100.pdf", "tz-100.pdf", "PX-1.pdf", "PX 2.pdf", "otoño 2.pdf", "名前.pdf", "..", "a/b.pdf",
    "..\\fuera.pdf", "CON.pdf", " espacio .pdf", "verano.png", "flyer%2F1.png",
    "muy-largo-muy-largo-muy-largo-muy-largo-muy-largo-muy-largo-muy-largo-muy-largo.pdf",
};

// Escapes just quotes and backslashes, so control characters must not be passed in. Characters are
// converted one UTF-16 unit at a time, which suits the names and accounts here because none needs
// a surrogate pair.
QByteArray escaped(const QString &s)
{
    QByteArray out;
    for (const QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += '\\';
        out += QString(c).toUtf8();
    }
    return out;
}

QByteArray userJson(int id, const Account &a)
{
    // The texts go in through one arg call, so a "%1" inside a value is not taken for a
    // placeholder.
    return QStringLiteral(R"({"id": %1, "email": "%2", "nombre": "%3", "fecha_alta": "2024-01-01", "fecha_mod": "2024-02-01", "role": "%4"})")
        .arg(id)
        .arg(QString::fromUtf8(escaped(a.email)), QString::fromUtf8(escaped(a.razon)), a.role)
        .toUtf8();
}

} // namespace

UnrulyPortal::UnrulyPortal(FakePortal &portal, quint32 seed) : m_portal(portal), m_rng(seed)
{
    // One account per role. The quotes in the third name make the replies depend on escaped to
    // stay valid JSON.
    m_accounts = {
        {QStringLiteral("ana@tezo.mx"), QStringLiteral("Sol-ana-73"), QStringLiteral("user"),
         QStringLiteral("Ferreteria Sol"), QStringLiteral("FSO010101AB1")},
        {QStringLiteral("staff@tezo.mx"), QStringLiteral("Tz-staf-19"), QStringLiteral("admin"),
         QStringLiteral("Tezo"), QStringLiteral("TEZ010101AA1")},
        {QStringLiteral("ventas@tezo.mx"), QStringLiteral("Ven-tas-55"), QStringLiteral("interno"),
         QStringLiteral("Ñandú & \"Hijos\""), QStringLiteral("NAN020202BB2")},
    };
    m_pdf = documents::pdf({QStringLiteral("Garantia uno"), QStringLiteral("Garantia dos"), QStringLiteral("tres")});
    // The order matters: plausible takes index 2 when it sends a picture in place of a document.
    m_pngs = {documents::png(40, 30), documents::png(1, 400, Qt::red), documents::png(300, 200, Qt::blue)};
    // 8 << 20 is 8388608 bytes, built once and reused by each endless answer.
    m_endless = QByteArray(8 << 20, 'x');
    m_pdfs = !qEnvironmentVariableIsSet("TEZO_MONKEY_NO_PDF");
    connect(&m_portal, &FakePortal::requestReceived, this, &UnrulyPortal::answer);
}

QByteArray UnrulyPortal::releaseOne()
{
    // An empty result means that nothing was held. The check also keeps roll from being asked to
    // choose among 0 gates.
    if (m_gates.isEmpty())
        return {};
    // A random pick lets held answers arrive out of order; taking the gate off the list ensures it
    // is released once.
    const QByteArray gate = m_gates.takeAt(roll(int(m_gates.size())));
    m_portal.release(gate);
    return gate;
}

void UnrulyPortal::releaseAll()
{
    // Ends because each call removes one gate.
    while (!m_gates.isEmpty())
        releaseOne();
}

void UnrulyPortal::answer(const FakeRequest &r)
{
    // The scheme is cut off so that the recorded value can be compared with the issued tokens.
    // Without the header it stays empty.
    QByteArray bearer = r.header("authorization");
    if (bearer.startsWith("Bearer "))
        bearer = bearer.mid(7);
    QString what;
    // Worked out even when a bad answer will replace it, so a sign-in can add a token to m_tokens
    // that the client never receives.
    const FakeAnswer good = plausible(r);
    // Sign-in misbehaves less often, and never for good: a walk that never gets in sees one page.
    const bool signingIn = r.path() == "/login/vendrales";
    FakeAnswer a = good;
    // Two sign-ins in three skip misbehave, and half of the remaining third come out good, so
    // about one in six goes wrong. When m_calm is set no roll is spent here.
    if (!m_calm && !(signingIn && roll(3) > 0)) {
        a = misbehave(r, good, what);
        // These two would leave the sign-in without an end, so the good answer returns and the
        // label is cleared, which keeps it out of the misbehaved count. A held sign-in stays, as
        // releasing its gate finishes it.
        if (signingIn && (a.mode == FakeAnswer::Mode::NeverAnswer || a.mode == FakeAnswer::Mode::Trickle)) {
            a = good;
            what.clear();
        }
    }
    m_portal.once(a);
    m_seen.append({step, r.method, r.rawTarget, bearer, what});
    if (qEnvironmentVariableIsSet("TEZO_MONKEY_TRACE"))
        std::printf("  portal: %s %s %s %s\n", r.method.constData(), r.rawTarget.constData(), r.part("username").data.constData(), qPrintable(what));
}

QByteArray UnrulyPortal::documentList(int count, const char *kind)
{
    // A count of 0 gives "[]". Names may repeat within a list, but the preview carries the index,
    // as in "ficha-0.png", and stays distinct.
    QByteArray body = "[";
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(kNames[roll(int(std::size(kNames)))]);
        body += (i ? "," : "") + QStringLiteral(R"({"nombre":"%1","preview":"%2-%3.png"})")
                                     .arg(QString::fromUtf8(escaped(name)), QLatin1String(kind))
                                     .arg(i)
                                     .toUtf8();
    }
    return body + "]";
}

FakeAnswer UnrulyPortal::signIn(const FakeRequest &r)
{
    const QString email = QString::fromUtf8(r.part("username").data);
    const QString password = QString::fromUtf8(r.part("password").data);
    for (const Account &a : m_accounts) {
        if (a.email != email || a.password != password)
            continue;
        // The serial number makes each token unique whatever the random part is, so a later search
        // can tell them apart.
        const QByteArray token = "tok-" + QByteArray::number(m_tokens.size() + 1) + "-" + QByteArray::number(roll(1 << 30));
        m_tokens.append(token);
        return FakeAnswer::json(QStringLiteral(R"({"idUsuario": 7, "email": "%1", "nombre": "%2", "fecha_alta": "2024-01-01",
          "fecha_mod": "2024-02-01", "role": "%3", "token": "%4", "razon": "%5", "rfc": "%6"})")
                                    .arg(QString::fromUtf8(escaped(a.email)), QString::fromUtf8(escaped(a.razon)), a.role,
                                         QString::fromLatin1(token), QString::fromUtf8(escaped(a.razon)), a.rfc)
                                    .toUtf8());
    }
    // A wrong address and a wrong password get the same reply.
    return FakeAnswer::json(R"({"detail":"Usuario o contraseña incorrectos"})", 401);
}

FakeAnswer UnrulyPortal::plausible(const FakeRequest &r)
{
    const QByteArray path = r.path();
    // The order of these tests is free where a slash ends the prefix: "get_ficha/" does not match
    // "get_fichas/". Apart from sign-in, the method is not looked at.
    const auto is = [&](const char *prefix) { return path.startsWith(prefix); };
    if (r.method == "POST" && path == "/login/vendrales")
        return signIn(r);
    if (is("/vendrales/get_fichas/"))
        return FakeAnswer::json(documentList(roll(8), "ficha"));
    if (is("/vendrales/get_imagenes/"))
        return FakeAnswer::json(documentList(roll(8), "imagen"));
    if (is("/vendrales/get_flyers")) {
        const QUrlQuery q(QString::fromUtf8(r.query()));
        const int limit = q.hasQueryItem(QStringLiteral("limit")) ? q.queryItemValue(QStringLiteral("limit")).toInt() : 12;
        // With a limit of 12 the roll gives 0 to 15, and 12 to 15 all become 12, so a quarter of
        // the pages come back full.
        return FakeAnswer::json(documentList(std::min(limit, roll(limit + 4)), "flyer"));
    }
    if (is("/vendrales/get_facturas/")) {
        QByteArray body = "[";
        // At most five invoices, so the day written after the fixed 0 keeps one digit, 01 to 05.
        // Totals run from -500.5 to 99499.5, so negative ones occur.
        const int n = roll(6);
        for (int i = 0; i < n; ++i)
            body += (i ? "," : "") + QStringLiteral(R"({"cve_factu":"FA","no_fac":"%1","falta_fac":"2024-03-0%2","total_fac":%3.5,"status_fac":"%4"})")
                                         .arg(1000 + i)
                                         .arg(1 + i)
                                         .arg(roll(100000) - 500)
                                         .arg(roll(2) ? QStringLiteral("Pagada") : QStringLiteral("Pendiente"))
                                         .toUtf8();
        return FakeAnswer::json(body + "]");
    }
    if (is("/vendrales/get_preview/") || is("/vendrales/get_imagen/") || is("/vendrales/get_flyer_preview/"))
        return FakeAnswer::bytes(m_pngs.at(roll(int(m_pngs.size()))), "image/png");
    // One answer in four is a picture where a document was asked for. The roll comes before m_pdfs
    // in the test, so switching PDFs off does not shift the later rolls.
    if (is("/vendrales/get_ficha/") || is("/vendrales/get_flyer/") || is("/vendrales/get_factura_pdf/"))
        return roll(4) && m_pdfs ? FakeAnswer::bytes(m_pdf, "application/pdf") : FakeAnswer::bytes(m_pngs.at(2), "image/png");
    if (is("/vendrales/get_factura_xml/"))
        return FakeAnswer::bytes("<cfdi:Comprobante Total=\"10.00\"/>", "application/xml");
    if (is("/users/get_all_users_portal")) {
        QByteArray body = "[";
        for (int i = 0; i < m_accounts.size(); ++i)
            body += (i ? "," : "") + userJson(i + 1, m_accounts.at(i));
        return FakeAnswer::json(body + "]");
    }
    // The requested id is ignored: the reply has id 2 and the data of a random account.
    if (is("/users/get_user_portal/"))
        return FakeAnswer::json(userJson(2, m_accounts.at(roll(int(m_accounts.size())))));
    // Nothing is stored, so a user just deleted is still in the next list and a new one does not
    // show up.
    if (is("/users/insert_user_portal") || is("/users/update_portal") || is("/users/delete_portal/") ||
        is("/vendrales/delete/") || is("/vendrales/upload-"))
        return FakeAnswer::json(R"({"ok":true})");
    return FakeAnswer::json(R"({"detail":"Not Found"})", 404);
}

FakeAnswer UnrulyPortal::misbehave(const FakeRequest &r, const FakeAnswer &good, QString &what)
{
    // One roll from 0 to 99 picks the case, and the limits add up: 50 good, 12 late, 10 held, 3
    // unanswered, 5 cut, 2 closed, 2 with 401, 6 with 500, 8 wrong bodies, 2 endless.
    const int dice = roll(100);
    FakeAnswer a = good;
    if (dice < 50)
        return a;
    if (dice < 62) {
        // Between 50 and 1549 ms, with the good body unchanged.
        a.delayMs = 50 + roll(1500);
        what = QStringLiteral("late %1 ms").arg(a.delayMs);
    } else if (dice < 72) {
        // The counter only goes up, so a gate name is not used twice.
        const QByteArray gate = "g" + QByteArray::number(++m_nextGate);
        m_gates.append(gate);
        a = a.held(gate);
        what = QStringLiteral("held at ") + QString::fromLatin1(gate);
    } else if (dice < 75) {
        a = FakeAnswer::withMode(FakeAnswer::Mode::NeverAnswer);
        what = QStringLiteral("never");
    } else if (dice < 80) {
        // Status and content type look right, but only the first half of the good body is
        // supplied.
        a = FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, good.body.left(good.body.size() / 2));
        a.contentType = good.contentType;
        what = QStringLiteral("cut");
    } else if (dice < 82) {
        a = FakeAnswer::withMode(FakeAnswer::Mode::CloseWithoutAnswer);
        what = QStringLiteral("closed");
    } else if (dice < 84) {
        // The token itself stays usable: plausible does not check the bearer, so the next request
        // may succeed with it.
        a = FakeAnswer::json(R"({"detail":"Token expirado"})", 401);
        what = QStringLiteral("401");
    } else if (dice < 90) {
        a = FakeAnswer::json(R"({"detail":"Fallo interno"})", 500);
        what = QStringLiteral("500");
    } else if (dice < 98) {
        // Built once. Reports name an entry by its index, so "wrong body 3" is the list that
        // breaks off after a comma; inserting in the middle would change what older labels mean.
        static const QList<FakeAnswer> wrong{
            FakeAnswer::json(R"({"nombre":"x","preview":"y"})"),
            FakeAnswer::json(R"([{"nombre":1,"preview":null}])"),
            FakeAnswer::json(R"([{"cve_factu":"A"}])"),
            FakeAnswer::json(R"([{"nombre":"PX-1.pdf",)"),
            FakeAnswer::json("[" + QByteArray(2000, '[')),
            FakeAnswer::text("<html><body>Mantenimiento</body></html>"),
            FakeAnswer::json(R"({"detail":"ok"})"),
            FakeAnswer::json(QByteArray()),
            FakeAnswer::bytes(QByteArray("%PDF-1.4 roto")),
            FakeAnswer::bytes(QByteArray(64, '\0'), "image/png"),
            FakeAnswer::json(R"({"idUsuario":1,"email":"x","nombre":"x","fecha_alta":"x","fecha_mod":"x","role":"admin","token":"","razon":"","rfc":""})"),
        };
        const int pick = roll(int(wrong.size()));
        a = wrong.at(pick);
        what = QStringLiteral("wrong body %1").arg(pick);
    } else {
        // Carries the content type of the good answer, so the headers do not give the stream away.
        a = FakeAnswer::trickle(m_endless, 64, 250, good.contentType);
        what = QStringLiteral("endless");
    }
    Q_UNUSED(r);
    return a;
}

} // namespace monkey
