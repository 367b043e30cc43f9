/*
 * Checks how a UserRepositoryImpl turns HTTP answers into users, user texts or failures, and which
 * requests it sends for them. A FakePortal serves the answer held in a data row, the repository is
 * pointed at it, and outcomeOf runs the returned task and folds value or exception into one string
 * to compare. The requests the portal recorded then show method, target, headers and body. The
 * mapper is tested on bare JSON, without a server. Routes have to be registered before the call
 * that uses them.
 */
#include "fake_portal.h"
#include "run_to_end.h"
#include "features/shared/infrastructure/portal/json_read.h"
#include "features/users/infrastructure/errors/users_errors.h"
#include "features/users/infrastructure/mappers/user_mapper.h"
#include "features/users/infrastructure/repositories/user_repository_impl.h"

#include <QCoroTask>
#include <QTest>

#include <optional>

using namespace users;

// No value: the request goes to a port that refuses connections.
using Server = std::optional<FakeAnswer>;
// Lets a Server travel through the QVariant that QFETCH reads from. The macro specializes a Qt
// template, so it stands at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Server)

namespace {

const QString kToken = QStringLiteral("tok-7.x");

// Both id and fechaMod go in raw, so the argument decides the JSON type: 12 gives a number, "12"
// with its own quotes a text, null a null. The e-mail gets its quotes here and isn't escaped.
QByteArray userJson(const char *id, const char *email, const char *fechaMod = "\"2024-02-01\"")
{
    return QByteArray(R"({"id": )") + id + R"(, "email": ")" + email +
           R"(", "nombre": "Ana Ruiz", "fecha_alta": "2024-01-01", "fecha_mod": )" + fechaMod + R"(, "role": "interno"})";
}

// What a call came to: its value, the user text of a CustomError, or the kind of any other failure.
QCoro::Task<bool> asValue(QCoro::Task<> task)
{
    // A failure of the inner task is rethrown by this co_await, so true is yielded only after
    // success and outcomeOf still sees the original exception.
    co_await std::move(task);
    co_return true;
}

// T must be named at the call, as in outcomeOf<User>: it can't be deduced from a plain function
// passed where a std::function is expected.
template <class T>
QString outcomeOf(QCoro::Task<T> task, std::function<QString(const T &)> show)
{
    try {
        return QStringLiteral("ok ") + show(runToEnd(std::move(task)));
    } catch (const CustomError &e) {
        return QStringLiteral("custom ") + e.message();
    } catch (const HttpFailure &e) {
        return QStringLiteral("http %1").arg(e.status());
    } catch (const PlainFailure &) {
        return QStringLiteral("plain");
    } catch (...) {
        // No row expects this word, so an exception of a foreign type fails its row with a
        // readable difference.
        return QStringLiteral("unknown");
    }
}

QString outcomeOf(QCoro::Task<> task)
{
    try {
        runToEnd(asValue(std::move(task)));
        return QStringLiteral("ok");
    } catch (const CustomError &e) {
        return QStringLiteral("custom ") + e.message();
    } catch (const HttpFailure &e) {
        return QStringLiteral("http %1").arg(e.status());
    } catch (const PlainFailure &) {
        return QStringLiteral("plain");
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

QString show(const User &u)
{
    // The three texts go in with a single arg call, so a %3 inside an e-mail would not be taken
    // for a placeholder. Both dates are left out.
    return QStringLiteral("%1|%2|%3|%4").arg(u.id).arg(u.email, u.nombre, u.role);
}

QString showList(const QList<User> &list)
{
    QStringList parts;
    for (const User &u : list)
        parts << show(u);
    return QStringLiteral("[") + parts.join(QLatin1Char(';')) + QStringLiteral("]");
}

// The body as it came over the wire: members in the order sent.
QString bodyOf(const FakeRequest &r)
{
    return QString::fromUtf8(r.body);
}

} // namespace

class UsersDatasourceTest : public QObject {
    Q_OBJECT
private slots:
    void theMapperReadsAUserAndRefusesAnyMissingOrMistypedMember_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        const QString bad = QStringLiteral("fails");
        QTest::newRow("complete") << userJson("12", "ana@tezo.mx") << "12|ana@tezo.mx|Ana Ruiz|interno";
        // 2^53 + 1, the first whole number a double can't hold: read through a double it would
        // come out as 9007199254740992.
        QTest::newRow("large id") << userJson("9007199254740993", "a") << "9007199254740993|a|Ana Ruiz|interno";
        QTest::newRow("id as text") << userJson("\"12\"", "a") << bad;
        // Whole in value, but nlohmann parses 12.0 as a floating-point number, and the mapper has
        // to refuse that for an id.
        QTest::newRow("id with a fraction") << userJson("12.0", "a") << bad;
        QTest::newRow("fecha_mod null") << userJson("12", "a", "null") << bad;
        QTest::newRow("fecha_mod a number") << userJson("12", "a", "5") << bad;
        // Written out by hand because userJson can't drop a member or make role null; each of
        // these three differs from a readable user in one member only.
        QTest::newRow("no fecha_alta") << QByteArray(R"({"id":1,"email":"a","nombre":"b","fecha_mod":"c","role":"user"})") << bad;
        QTest::newRow("role null") << QByteArray(R"({"id":1,"email":"a","nombre":"b","fecha_alta":"c","fecha_mod":"c","role":null})") << bad;
        QTest::newRow("nombre missing") << QByteArray(R"({"id":1,"email":"a","fecha_alta":"c","fecha_mod":"c","role":"user"})") << bad;
        QTest::newRow("not an object") << QByteArray("[1]") << bad;
    }
    void theMapperReadsAUserAndRefusesAnyMissingOrMistypedMember()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QString got;
        try {
            // Only a ReadError counts as a refusal; any other exception leaves the slot instead of
            // passing as fails.
            got = show(UsersMapper::userJsonToEntity(nlohmann::json::parse(json.begin(), json.end())));
        } catch (const json_read::ReadError &) {
            got = QStringLiteral("fails");
        }
        QCOMPARE(got, expected);
    }

    void theListIsReadWholeOrFailsAsItCame_data()
    {
        QTest::addColumn<Server>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two users in order")
            << Server(FakeAnswer::json("[" + userJson("3", "b@x") + "," + userJson("1", "a@x") + "]"))
            << "ok [3|b@x|Ana Ruiz|interno;1|a@x|Ana Ruiz|interno]";
        QTest::newRow("empty array") << Server(FakeAnswer::json("[]")) << "ok []";
        // A 200 with an empty body counts as an empty list, for json and text answers alike.
        QTest::newRow("empty JSON body") << Server(FakeAnswer::json("")) << "ok []";
        QTest::newRow("empty text body") << Server(FakeAnswer::text("")) << "ok []";
        QTest::newRow("one unreadable element")
            << Server(FakeAnswer::json("[" + userJson("3", "b@x") + "," + userJson("\"1\"", "a@x") + "]")) << "plain";
        QTest::newRow("an object, not a list") << Server(FakeAnswer::json(userJson("3", "b@x"))) << "plain";
        QTest::newRow("a text") << Server(FakeAnswer::text("hola")) << "plain";
        // Passed through unchanged: the HTTP failure, not a user text.
        QTest::newRow("401 with detail") << Server(FakeAnswer::json(R"({"detail":"Token vencido"})", 401)) << "http 401";
        QTest::newRow("500") << Server(FakeAnswer::json("{}", 500)) << "http 500";
        QTest::newRow("refused") << Server() << "http 0";
    }
    void theListIsReadWholeOrFailsAsItCame()
    {
        QFETCH(Server, answer);
        QFETCH(QString, expected);
        FakePortal portal;
        // Without an answer nothing is registered and the repository gets the refusing address, so
        // the request checks at the end are skipped.
        if (answer)
            portal.on("GET", "/users/get_all_users_portal", *answer);
        UserRepositoryImpl repository(answer ? portal.baseUrl() : FakePortal::refusedUrl());
        QCOMPARE(outcomeOf<QList<User>>(repository.getUsers(kToken), showList), expected);
        if (answer) {
            // Exactly one request, also after a 401 or 500: failures aren't retried.
            QCOMPARE(portal.count(), 1);
            QCOMPARE(portal.last().method, QByteArray("GET"));
            QCOMPARE(portal.last().rawTarget, QByteArray("/users/get_all_users_portal"));
            QCOMPARE(portal.last().header("authorization"), QByteArray("Bearer tok-7.x"));
        }
    }

    void oneUserIsFetchedByItsIdAndPassedThroughOnFailure_data()
    {
        QTest::addColumn<Server>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("found") << Server(FakeAnswer::json(userJson("7", "g@x"))) << "ok 7|g@x|Ana Ruiz|interno";
        QTest::newRow("unreadable") << Server(FakeAnswer::json(userJson("7", "g@x", "null"))) << "plain";
        QTest::newRow("a list") << Server(FakeAnswer::json("[]")) << "plain";
        QTest::newRow("404") << Server(FakeAnswer::json(R"({"detail":"No existe"})", 404)) << "http 404";
        QTest::newRow("400 stays an HTTP failure") << Server(FakeAnswer::json(R"({"detail":"x"})", 400)) << "http 400";
    }
    void oneUserIsFetchedByItsIdAndPassedThroughOnFailure()
    {
        QFETCH(Server, answer);
        QFETCH(QString, expected);
        FakePortal portal;
        // Dereferenced without a check, so every row here needs an answer. The route is registered
        // without the id while the request ends in /7, so the portal has to match it as a prefix.
        portal.on("GET", "/users/get_user_portal/", *answer);
        UserRepositoryImpl repository(portal.baseUrl());
        QCOMPARE(outcomeOf<User>(repository.getUser(kToken, 7), show), expected);
        QCOMPARE(portal.last().rawTarget, QByteArray("/users/get_user_portal/7"));
        QCOMPARE(portal.last().header("authorization"), QByteArray("Bearer tok-7.x"));
    }

    void changesMapTheirFailuresToUserTexts_data()
    {
        QTest::addColumn<Server>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("200 with any body") << Server(FakeAnswer::text("borrado")) << "ok";
        QTest::newRow("204") << Server(FakeAnswer::json("", 204)) << "ok";
        QTest::newRow("401 detail") << Server(FakeAnswer::json(R"({"detail":"Sesion vencida"})", 401)) << "custom Sesion vencida";
        QTest::newRow("401 without detail") << Server(FakeAnswer::json("{}", 401)) << "custom No estas autenticado reincia sesion";
        QTest::newRow("400 detail") << Server(FakeAnswer::json(R"({"detail":"No se puede"})", 400)) << "custom No se puede";
        QTest::newRow("400 detail null") << Server(FakeAnswer::json(R"({"detail":null})", 400))
                                         << "custom Bad Request contacta al administrador";
        // In these rows a detail becomes the user text only if the body is readable and the status
        // is 400 or 401: a bare text at 400 and a readable detail at 500 both end as plain.
        QTest::newRow("400 text body") << Server(FakeAnswer::text("mal", 400)) << "plain";
        QTest::newRow("500") << Server(FakeAnswer::json(R"({"detail":"x"})", 500)) << "plain";
        // The answer starts and then breaks off, which gives the network text; a connection
        // refused from the start, in the next row, gives plain instead.
        QTest::newRow("cut after headers") << Server(FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, "{"))
                                           << "custom Revisa tu conexion a la red";
        QTest::newRow("refused") << Server() << "plain";
    }
    void changesMapTheirFailuresToUserTexts()
    {
        QFETCH(Server, answer);
        QFETCH(QString, expected);
        FakePortal portal;
        if (answer) {
            // Each row is played to both calls, so deletion and creation must map a failure alike.
            portal.on("DELETE", "/users/delete_portal/", *answer);
            portal.on("POST", "/users/insert_user_portal", *answer);
        }
        UserRepositoryImpl repository(answer ? portal.baseUrl() : FakePortal::refusedUrl());
        QCOMPARE(outcomeOf(repository.deleteUser(kToken, 42)), expected);
        QCOMPARE(outcomeOf(repository.crateUser({{"usuario", "a"}}, kToken)), expected);
        if (answer) {
            // The deletion runs first and the creation second, so first and last tell them apart;
            // swapping the calls would break these checks.
            const auto sent = portal.requests();
            QCOMPARE(sent.first().method, QByteArray("DELETE"));
            QCOMPARE(sent.first().rawTarget, QByteArray("/users/delete_portal/42"));
            QVERIFY(sent.first().body.isEmpty());
            QCOMPARE(sent.last().method, QByteArray("POST"));
        }
    }

    void createAndUpdateSendJsonObjectsAsTyped()
    {
        FakePortal portal;
        portal.on("POST", "/users/insert_user_portal", FakeAnswer::json("{}", 201));
        portal.on("PUT", "/users/update_portal", FakeAnswer::json(userJson("5", "x")));
        UserRepositoryImpl repository(portal.baseUrl());

        // Blanks, ñ and an empty rfc must reach the wire untouched. The body also keeps the order
        // given here; a default nlohmann::json object would sort its keys and put nombre first.
        QCOMPARE(outcomeOf(repository.crateUser({{"usuario", " x "}, {"password", "ñ1"}, {"nombre", "Ana"},
                                                 {"role", "user"}, {"rfc", ""}},
                                                kToken)),
                 QStringLiteral("ok"));
        FakeRequest sent = portal.last();
        QCOMPARE(sent.rawTarget, QByteArray("/users/insert_user_portal"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer tok-7.x"));
        QCOMPARE(bodyOf(sent), QStringLiteral(R"({"usuario":" x ","password":"ñ1","nombre":"Ana","role":"user","rfc":""})"));

        // The user shown is read from the portal's answer, not echoed from the input: N and admin
        // are sent, Ana Ruiz and interno come back.
        QCOMPARE(outcomeOf<User>(repository.updateUser({{"usuario", "x"}, {"password", "p"}, {"nombre", "N"}, {"role", "admin"}},
                                                       kToken),
                                 show),
                 QStringLiteral("ok 5|x|Ana Ruiz|interno"));
        sent = portal.last();
        QCOMPARE(sent.method, QByteArray("PUT"));
        QCOMPARE(sent.rawTarget, QByteArray("/users/update_portal"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        QCOMPARE(bodyOf(sent), QStringLiteral(R"({"usuario":"x","password":"p","nombre":"N","role":"admin"})"));
    }

    void anUpdateFailsAsAChangeAndAnUnreadableAnswerIsAPlainFailure_data()
    {
        QTest::addColumn<Server>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("answer lacks role")
            << Server(FakeAnswer::json(R"({"id":5,"email":"x","nombre":"N","fecha_alta":"a","fecha_mod":"b"})")) << "plain";
        // An update has to return a user, so an empty body fails here although getUsers reads it
        // as an empty list.
        QTest::newRow("empty answer") << Server(FakeAnswer::json("")) << "plain";
        QTest::newRow("400 detail") << Server(FakeAnswer::json(R"({"detail":"Usuario no existe"})", 400))
                                    << "custom Usuario no existe";
    }
    void anUpdateFailsAsAChangeAndAnUnreadableAnswerIsAPlainFailure()
    {
        QFETCH(Server, answer);
        QFETCH(QString, expected);
        FakePortal portal;
        portal.on("PUT", "/users/update_portal", *answer);
        UserRepositoryImpl repository(portal.baseUrl());
        QCOMPARE(outcomeOf<User>(repository.updateUser({{"usuario", "x"}}, kToken), show), expected);
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(UsersDatasourceTest)
#include "users_datasource_test.moc"
