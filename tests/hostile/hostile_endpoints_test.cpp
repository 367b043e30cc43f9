// Every endpoint the client calls, against every hostile answer: each must end in the outcome
// its failure variant demands (value, user text, plain failure, HTTP failure or empty list),
// and the process must live on.

#include "fake_dialogs.h"
#include "fake_portal.h"
#include "run_to_end.h"
#include "features/auth/infrastructure/datasources/auth_datasource_impl.h"
#include "features/carga/infrastructure/datasources/carga_datasource_impl.h"
#include "features/fichas/infrastructure/datasources/doc_datasource_impl.h"
#include "features/users/infrastructure/datasources/user_datasource_impl.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Passed to each call except login. The test compares method and target, not the headers.
const QString kToken = QStringLiteral("tok");

// Groups endpoints by what they make of a failure. SignIn and Change turn some of them into user
// text, but differ on a 400 and in their fallback texts. ListOrNothing swallows them into an empty
// list. PassThrough, Upload and Download let the HTTP failure out, and Download differs by not
// reading an error's body.
enum class Variant { SignIn, Change, PassThrough, ListOrNothing, Download, Upload };

// How one call ended, in a form that can be compared. The same type carries the expectation, where
// an empty kind asks for the endpoint's own good summary.
struct Outcome {
    QString kind; // value, custom, plain, http-bad, http-connection, http-other, foreign
    QString text; // the value's summary or the user text
    // Compared just for "http-bad"; other kinds leave it at 0.
    int status = 0;
};

// What one row lends to a call. The dialogs are shared with the data source so the test can ask
// afterwards whether a folder dialog was opened, and folder is the path those dialogs answer with.
struct Env {
    QString baseUrl;
    std::shared_ptr<FakeDialogs> dialogs;
    QString folder;
};

using Call = std::function<QCoro::Task<QString>(const Env &)>;

// One client call, what it must send and what a good answer gives. Adding an endpoint here runs it
// against the whole list of cases, so variant and readsBody must be right for the expectations to
// hold.
struct Endpoint {
    const char *name;
    QByteArray method;
    QByteArray target; // exactly as it must travel
    Variant variant;
    // Whether the call needs the content of a successful answer. When false, body-only cases are
    // left out for it, and an answer with the wrong content type still counts as success.
    bool readsBody;
    nlohmann::json good;  // a good answer holding only the members the client reads
    QString goodSummary;  // what the call returns for it
    Call call;
};

// Reduces a list to its length, for example "list:1", so the contents of the elements are not
// compared. A swallowed failure shows as "list:0".
template <class T>
QString listSummary(const QList<T> &list)
{
    return QStringLiteral("list:%1").arg(list.size());
}

// Joins the call's result with the names found in the folder, giving "true m1.pdf" after a good
// download. Hidden files are listed too, so a temporary file left behind would change the text and
// fail the row.
QString savedSummary(const Env &env, bool result)
{
    QStringList out{result ? QStringLiteral("true") : QStringLiteral("false")};
    out += QDir(env.folder).entryList(QDir::Files | QDir::Hidden);
    return out.join(QLatin1Char(' '));
}

// Sent by both crateUser and updateUser; the test does not compare the body that travels.
const users::UserBody kUserBody{{QStringLiteral("email"), QStringLiteral("a@b.mx")},
                                {QStringLiteral("nombre"), QStringLiteral("Ana")}};

nlohmann::json userJson()
{
    return {{"id", 7}, {"email", "a@b.mx"}, {"nombre", "Ana"}, {"fecha_alta", "2024-01-01"},
            {"fecha_mod", "2024-01-02"}, {"role", "user"}};
}

// The outermost braces are the array's own list, the next pair makes the object and the inner ones
// its members. With one level fewer the pairs would become elements of the array.
nlohmann::json docJson()
{
    return nlohmann::json::array({{{"nombre", "m1.pdf"}, {"preview", "m1.png"}}});
}

// Each call is a coroutine that takes Env by reference, so the Env must outlive the task. The data
// source is a local of the coroutine and therefore stays alive across the co_await. Arguments are
// named locals rather than temporaries, for the compiler reason given in capture().
QList<Endpoint> endpoints()
{
    using J = nlohmann::json;
    QList<Endpoint> e;
    // The summary joins role and token, so the good row proves that both were read from the
    // answer: "admin t1".
    e.append({"login", "POST", "/login/vendrales", Variant::SignIn, true,
              J{{"idUsuario", 1}, {"email", "a@b.mx"}, {"nombre", "Ana"}, {"fecha_alta", "x"}, {"fecha_mod", "y"},
                {"role", "admin"}, {"token", "t1"}, {"razon", "Tezo"}, {"rfc", "XAXX010101000"}},
              QStringLiteral("admin t1"), [](const Env &env) -> QCoro::Task<QString> {
                  auth::AuthDatasourceImpl ds(env.baseUrl);
                  const QString email = QString::fromLatin1("a@b.mx"), password = QString::fromLatin1("x");
                  const auth::User u = co_await ds.login(email, password);
                  co_return u.role + QLatin1Char(' ') + u.token;
              }});
    e.append({"getUsers", "GET", "/users/get_all_users_portal", Variant::PassThrough, true, J::array({userJson()}),
              QStringLiteral("list:1"), [](const Env &env) -> QCoro::Task<QString> {
                  users::UserDatasourceImpl ds(env.baseUrl);
                  const auto list = co_await ds.getUsers(kToken);
                  co_return listSummary(list);
              }});
    // The 7 passed to getUser must come back as the last segment of the target; the id inside the
    // answer is not compared.
    e.append({"getUser", "GET", "/users/get_user_portal/7", Variant::PassThrough, true, userJson(),
              QStringLiteral("a@b.mx"), [](const Env &env) -> QCoro::Task<QString> {
                  users::UserDatasourceImpl ds(env.baseUrl);
                  const users::User u = co_await ds.getUser(kToken, 7);
                  co_return u.email;
              }});
    // The call yields no value, so "done" means that it finished without throwing. The scripted
    // user in the answer goes unread, hence readsBody is false.
    e.append({"crateUser", "POST", "/users/insert_user_portal", Variant::Change, false, userJson(),
              QStringLiteral("done"), [](const Env &env) -> QCoro::Task<QString> {
                  users::UserDatasourceImpl ds(env.baseUrl);
                  co_await ds.crateUser(kUserBody, kToken);
                  co_return QStringLiteral("done");
              }});
    e.append({"updateUser", "PUT", "/users/update_portal", Variant::Change, true, userJson(),
              QStringLiteral("a@b.mx"), [](const Env &env) -> QCoro::Task<QString> {
                  users::UserDatasourceImpl ds(env.baseUrl);
                  const users::User u = co_await ds.updateUser(kUserBody, kToken);
                  co_return u.email;
              }});
    e.append({"deleteUser", "DELETE", "/users/delete_portal/7", Variant::Change, false, J::object(),
              QStringLiteral("done"), [](const Env &env) -> QCoro::Task<QString> {
                  users::UserDatasourceImpl ds(env.baseUrl);
                  co_await ds.deleteUser(kToken, 7);
                  co_return QStringLiteral("done");
              }});
    e.append({"getFlyers", "GET", "/vendrales/get_flyers", Variant::ListOrNothing, true, docJson(),
              QStringLiteral("list:1"), [](const Env &env) -> QCoro::Task<QString> {
                  carga::CargaDatasourceImpl ds(env.baseUrl, env.dialogs);
                  const auto list = co_await ds.getFlyers(kToken);
                  co_return listSummary(list);
              }});
    // The space in "f 1.pdf" must travel as %20. The raw target is compared later, so an unencoded
    // or doubly encoded name fails even if the portal accepts it.
    e.append({"deleteFlyer", "DELETE", "/vendrales/delete/f%201.pdf", Variant::Change, false, J::object(),
              QStringLiteral("true"), [](const Env &env) -> QCoro::Task<QString> {
                  carga::CargaDatasourceImpl ds(env.baseUrl, env.dialogs);
                  const QString name = QString::fromLatin1("f 1.pdf");
                  const bool ok = co_await ds.deleteFlyer(kToken, name);
                  co_return ok ? QStringLiteral("true") : QStringLiteral("false");
              }});
    // Builds the call for an upload from a member pointer, since the three differ in nothing else.
    // The inner closure holds its own copy of op and lives in the Endpoint's std::function, which
    // outlasts the running coroutine. The file to send comes from the dialogs.
    const auto upload = [](QCoro::Task<bool> (carga::CargaDatasourceImpl::*op)(QString)) {
        return [op](const Env &env) -> QCoro::Task<QString> {
            carga::CargaDatasourceImpl ds(env.baseUrl, env.dialogs);
            const bool ok = co_await (ds.*op)(kToken);
            co_return ok ? QStringLiteral("true") : QStringLiteral("false");
        };
    };
    e.append({"cargaFichas", "POST", "/vendrales/upload-zip", Variant::Upload, false, J::object(),
              QStringLiteral("true"), upload(&carga::CargaDatasourceImpl::cargaFichas)});
    e.append({"cargaImagenes", "POST", "/vendrales/upload-images-zip", Variant::Upload, false, J::object(),
              QStringLiteral("true"), upload(&carga::CargaDatasourceImpl::cargaImagenes)});
    e.append({"cargaFlyers", "POST", "/vendrales/upload-flyers-zip", Variant::Upload, false, J::object(),
              QStringLiteral("true"), upload(&carga::CargaDatasourceImpl::cargaFlyers)});
    // The slash in "A/B" must be encoded as %2F. Left as it is, it would split the model into two
    // path segments and name another resource.
    e.append({"getFichas", "GET", "/vendrales/get_fichas/A%2FB", Variant::ListOrNothing, true, docJson(),
              QStringLiteral("list:1"), [](const Env &env) -> QCoro::Task<QString> {
                  FichaDatasourceImpl ds(env.baseUrl, env.dialogs);
                  const QString modelo = QString::fromLatin1("A/B");
                  const auto list = co_await ds.getFichas(kToken, modelo);
                  co_return listSummary(list);
              }});
    e.append({"getImagenes", "GET", "/vendrales/get_imagenes/A1", Variant::ListOrNothing, true, docJson(),
              QStringLiteral("list:1"), [](const Env &env) -> QCoro::Task<QString> {
                  FichaDatasourceImpl ds(env.baseUrl, env.dialogs);
                  const QString modelo = QString::fromLatin1("A1");
                  const auto list = co_await ds.getImagenes(kToken, modelo);
                  co_return listSummary(list);
              }});
    // The portal is scripted with the part before the question mark, and the query is checked
    // afterwards through the raw target. The arguments 10 and 0 must appear as limit and offset.
    e.append({"getFlyersByPage", "GET", "/vendrales/get_flyers?limit=10&offset=0", Variant::ListOrNothing, true, docJson(),
              QStringLiteral("list:1"), [](const Env &env) -> QCoro::Task<QString> {
                  FichaDatasourceImpl ds(env.baseUrl, env.dialogs);
                  const auto list = co_await ds.getFlyersByPage(kToken, 10, 0);
                  co_return listSummary(list);
              }});
    // total_fac is the one floating-point member among the good answers, so the case "float
    // written as integer" runs for this endpoint alone.
    e.append({"getFacturas", "GET", "/vendrales/get_facturas/XAXX010101000/1", Variant::ListOrNothing, true,
              J::array({{{"cve_factu", "F"}, {"no_fac", "12"}, {"falta_fac", "2024-01-05T10:00:00"},
                         {"total_fac", 1500.5}, {"status_fac", "Pagada"}}}),
              QStringLiteral("list:1"), [](const Env &env) -> QCoro::Task<QString> {
                  FichaDatasourceImpl ds(env.baseUrl, env.dialogs);
                  const QString rfc = QString::fromLatin1("XAXX010101000"), mes = QString::fromLatin1("1");
                  const auto list = co_await ds.getFacturas(kToken, rfc, mes);
                  co_return listSummary(list);
              }});
    // Like upload, but with the file name as an argument. The name is kept as a bare pointer, so
    // pass a string literal or something else that lives as long as the endpoint list.
    const auto download = [](QCoro::Task<bool> (FichaDatasourceImpl::*op)(QString, QString), const char *name) {
        return [op, name](const Env &env) -> QCoro::Task<QString> {
            FichaDatasourceImpl ds(env.baseUrl, env.dialogs);
            const bool ok = co_await (ds.*op)(kToken, QString::fromLatin1(name));
            co_return savedSummary(env, ok);
        };
    };
    // The good body is an empty object because a download saves bytes instead of parsing them.
    // Cases that send the good answer as text therefore save "{}".
    e.append({"download", "GET", "/vendrales/get_ficha/m1.pdf", Variant::Download, false, J::object(),
              QStringLiteral("true m1.pdf"), download(&FichaDatasourceImpl::download, "m1.pdf")});
    e.append({"downloadImagenes", "GET", "/vendrales/get_imagen/m1.png", Variant::Download, false, J::object(),
              QStringLiteral("true m1.png"), download(&FichaDatasourceImpl::downloadImagenes, "m1.png")});
    e.append({"downloadFlyers", "GET", "/vendrales/get_flyer/f1.pdf", Variant::Download, false, J::object(),
              QStringLiteral("true f1.pdf"), download(&FichaDatasourceImpl::downloadFlyers, "f1.pdf")});
    // Month, day and id become three path segments, while the saved file is named after the id:
    // 01, 05 and F12 give "F12.xml" or "F12.pdf".
    const auto invoice = [](QCoro::Task<bool> (FichaDatasourceImpl::*op)(QString, QString, QString, QString)) {
        return [op](const Env &env) -> QCoro::Task<QString> {
            FichaDatasourceImpl ds(env.baseUrl, env.dialogs);
            const QString month = QString::fromLatin1("01"), day = QString::fromLatin1("05"), id = QString::fromLatin1("F12");
            const bool ok = co_await (ds.*op)(kToken, month, day, id);
            co_return savedSummary(env, ok);
        };
    };
    e.append({"downloadXml", "GET", "/vendrales/get_factura_xml/01/05/F12", Variant::Download, false, J::object(),
              QStringLiteral("true F12.xml"), invoice(&FichaDatasourceImpl::downloadXml)});
    e.append({"downloadPdf", "GET", "/vendrales/get_factura_pdf/01/05/F12", Variant::Download, false, J::object(),
              QStringLiteral("true F12.pdf"), invoice(&FichaDatasourceImpl::downloadPdf)});
    return e;
}

// Turns whatever the task ends in, a value or an exception, into an Outcome. The checks can then
// run in the test function itself, since a failing QCOMPARE leaves with a plain return, which a
// coroutine does not allow.
QCoro::Task<Outcome> capture(QCoro::Task<QString> task)
{
    // Built outside the co_await expressions: GCC 12 mishandles temporaries inside them.
    Outcome out;
    try {
        QString summary = co_await std::move(task);
        out.kind = QString::fromLatin1("value");
        out.text = summary;
    } catch (const CustomError &e) {
        out.kind = QString::fromLatin1("custom");
        out.text = e.message();
    } catch (const HttpFailure &f) {
        // Indexed by the numeric value of the failure kind, so the order must follow that
        // enumeration. A new kind there needs an entry here, or the index would run past the end.
        const char *kinds[] = {"http-bad", "http-connection", "http-other"};
        out.kind = QString::fromLatin1(kinds[int(f.kind())]);
        out.status = f.status();
    } catch (const PlainFailure &) {
        out.kind = QString::fromLatin1("plain");
    } catch (const std::exception &e) {
        // No case expects "foreign", so a standard exception that none of the handlers above takes
        // fails its row. This handler stands last because handlers are tried in order.
        out.kind = QString::fromLatin1("foreign");
        out.text = QString::fromUtf8(e.what());
    }
    co_return out;
}

// The output is compact, with no space after a colon, and the non-UTF-8 case searches it on that
// basis. dump() throws on strings that are not valid UTF-8, so such bytes have to be added to the
// finished text.
QByteArray dump(const nlohmann::json &j)
{
    const std::string s = j.dump();
    return QByteArray(s.data(), qsizetype(s.size()));
}

// The object the client reads: the answer itself, or the first element of a list answer.
nlohmann::json &element(nlohmann::json &answer)
{
    // Returns a reference so that callers change the answer in place. A list must not be empty,
    // because front() on an empty one is undefined; the good lists here hold one element.
    return answer.is_array() ? answer.front() : answer;
}

// Changes the first member of the element that satisfies pred; false when none does.
bool mutateMember(nlohmann::json &answer, const std::function<bool(const nlohmann::json &)> &pred,
                  const std::function<nlohmann::json(const nlohmann::json &)> &to)
{
    nlohmann::json &el = element(answer);
    if (!el.is_object())
        return false;
    // Members come in key order, not in the order they were written. For a user, a search for text
    // therefore finds "email" first and a search for a number finds "id".
    for (auto &[key, value] : el.items()) {
        if (pred(value)) {
            value = to(value);
            return true;
        }
    }
    return false;
}

// 400 << 10 is 409600 bytes: long for a message, yet expected to arrive whole, unlike the 10 MB
// detail.
const QByteArray kBigDetail = QByteArray(400 << 10, 'D');
// Expected to reach the user text character for character, with tags and entities neither removed
// nor converted.
const QByteArray kMarkup = R"(<b>negrita</b><img src="http://evil.example/x.png"><a href="x">liga</a>&amp;)";

// Balanced brackets, so the text is valid JSON at each depth: nested(3) is "[[[]]]". What the
// cases vary is the depth alone.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// One hostile answer and what it must lead to. Both parts are functions of the endpoint, because
// the body may be built from its good answer and the outcome depends on its variant.
struct Case {
    const char *name;
    // The answer for an endpoint; nullopt: a port that refuses connections. Rows whose
    // answer cannot be built for an endpoint (no member of that type) are left out.
    std::function<std::optional<std::optional<FakeAnswer>>(const Endpoint &)> answer;
    // Set where the fault lies in the content of a successful answer, which an endpoint that
    // ignores the body would not notice.
    bool onlyWhereBodyIsRead;
    // Expected outcome per variant; an empty kind means "as for the good answer".
    std::function<Outcome(const Endpoint &)> expected;
};

// The empty kind is replaced in the test by a value holding the endpoint's goodSummary.
Outcome good() { return Outcome{}; }
Outcome value(const QString &s) { return Outcome{QStringLiteral("value"), s}; }
Outcome custom(const QString &s) { return Outcome{QStringLiteral("custom"), s}; }
Outcome plain() { return Outcome{QStringLiteral("plain"), QString()}; }
// Give the status for "http-bad", where it is compared; the default serves the other kinds.
Outcome http(const char *kind, int status = 0) { return Outcome{QString::fromLatin1(kind), QString(), status}; }
Outcome emptyList() { return value(QStringLiteral("list:0")); }

// A failure answer of the HTTP client, by variant (downloads and uploads pass it through).
Outcome failure(Variant v, Outcome signIn, Outcome change, Outcome raw)
{
    // ListOrNothing ignores all three outcomes passed in, and the default branch covers
    // PassThrough, Download and Upload. A 500, for instance, is plain for login, an empty list for
    // getFichas and "http-bad" with 500 for getUsers.
    switch (v) {
    case Variant::SignIn: return signIn;
    case Variant::Change: return change;
    case Variant::ListOrNothing: return emptyList();
    default: return raw;
    }
}

// A 200 answer whose body cannot be read as the endpoint needs.
Outcome unreadable(const Endpoint &e)
{
    // For JSON that parses but has the wrong shape, or a body not labelled as JSON. Text that
    // fails to parse takes another path, see malformed().
    return e.variant == Variant::ListOrNothing ? emptyList() : plain();
}

const QString kRed = QStringLiteral("Revisa tu conexion a la red");

// An answer that cannot be read, or that would cost too much to read: "other", which the
// mappings tell as the network's fault. A download's error page is never read.
Outcome malformed(const Endpoint &e)
{
    // With a 200 a download saves the bytes whatever they are, so broken JSON is as good a file as
    // another.
    if (e.variant == Variant::Download)
        return good();
    return failure(e.variant, custom(kRed), custom(kRed), http("http-other"));
}
Outcome malformed401(const Endpoint &e)
{
    // When the error body cannot be parsed the 401 is lost, and what comes out is "http-other"
    // without a status. A download does not look at the body, so it keeps the 401.
    return failure(e.variant, custom(kRed), custom(kRed),
                   e.variant == Variant::Download ? http("http-bad", 401) : http("http-other"));
}

// The case lambdas outlive this function inside the returned list, so they copy the local helpers
// with [=]. A capture by reference would dangle.
QList<Case> cases()
{
    using A = std::optional<std::optional<FakeAnswer>>;
    // The wrapping fills both levels of the optional: there is a row, and there is an answer for
    // it.
    const auto json = [](const QByteArray &body, int status) { return A(FakeAnswer::json(body, status)); };
    // A download gets the raw bytes "OK", which the test later finds in the saved file; other
    // endpoints get their good JSON.
    const auto goodAnswer = [](const Endpoint &e) {
        return A(e.variant == Variant::Download ? FakeAnswer::bytes("OK") : FakeAnswer::json(dump(e.good)));
    };
    QList<Case> c;
    c.append({"good", goodAnswer, false, [](const Endpoint &) { return good(); }});
    // The delay goes into the inner answer, so both levels are unwrapped; goodAnswer fills them
    // both. Waiting 400 ms must not change the outcome.
    c.append({"slow", [=](const Endpoint &e) {
                  A a = goodAnswer(e);
                  (*a)->delayMs = 400;
                  return a;
              }, false, [](const Endpoint &) { return good(); }});
    // A detail is present but must not reach the user: with a 500, SignIn and Change both give a
    // plain failure.
    c.append({"500 with detail", [=](const Endpoint &) { return json(R"({"detail":"fallo"})", 500); }, false,
              [](const Endpoint &e) { return failure(e.variant, plain(), plain(), http("http-bad", 500)); }});
    c.append({"502 as html", [](const Endpoint &) {
                  FakeAnswer a = FakeAnswer::text("<html>Bad Gateway</html>", 502);
                  a.contentType = "text/html";
                  return A(a);
              }, false, [](const Endpoint &e) { return failure(e.variant, plain(), plain(), http("http-bad", 502)); }});
    c.append({"401 with detail", [=](const Endpoint &) { return json(R"({"detail":"Token vencido"})", 401); }, false,
              [](const Endpoint &e) {
                  return failure(e.variant, custom(QStringLiteral("Token vencido")),
                                 custom(QStringLiteral("Token vencido")), http("http-bad", 401));
              }});
    // Without a detail each variant falls back on its own text, which is why failure() takes
    // separate outcomes for SignIn and Change.
    c.append({"401 without detail", [=](const Endpoint &) { return json("{}", 401); }, false, [](const Endpoint &e) {
                  return failure(e.variant, custom(QStringLiteral("Credenciales Incorrectas")),
                                 custom(QStringLiteral("No estas autenticado reincia sesion")), http("http-bad", 401));
              }});
    // A null detail counts as an absent one and brings the same fallback texts, unlike a detail of
    // another type.
    c.append({"401 detail null", [=](const Endpoint &) { return json(R"({"detail":null})", 401); }, false,
              [](const Endpoint &e) {
                  return failure(e.variant, custom(QStringLiteral("Credenciales Incorrectas")),
                                 custom(QStringLiteral("No estas autenticado reincia sesion")), http("http-bad", 401));
              }});
    // A detail that is present but not text gives a plain failure, neither converted to "5" nor
    // replaced by the fallback.
    c.append({"401 detail a number", [=](const Endpoint &) { return json(R"({"detail":5})", 401); }, false,
              [](const Endpoint &e) { return failure(e.variant, plain(), plain(), http("http-bad", 401)); }});
    c.append({"401 detail an object", [=](const Endpoint &) { return json(R"({"detail":{"msg":"x"}})", 401); }, false,
              [](const Endpoint &e) { return failure(e.variant, plain(), plain(), http("http-bad", 401)); }});
    c.append({"401 as text", [](const Endpoint &) { return A(FakeAnswer::text("no autorizado", 401)); }, false,
              [](const Endpoint &e) { return failure(e.variant, plain(), plain(), http("http-bad", 401)); }});
    // The word "detail" is here an element of a list, not a member name, so looking for the member
    // must fail without bringing the process down.
    c.append({"401 list body", [=](const Endpoint &) { return json(R"(["detail"])", 401); }, false,
              [](const Endpoint &e) { return failure(e.variant, plain(), plain(), http("http-bad", 401)); }});
    // Change has a text of its own for a 400, while sign-in treats it as a plain failure, even
    // when a detail comes with it as in the next case.
    c.append({"400 without detail", [=](const Endpoint &) { return json("{}", 400); }, false, [](const Endpoint &e) {
                  return failure(e.variant, plain(), custom(QStringLiteral("Bad Request contacta al administrador")),
                                 http("http-bad", 400));
              }});
    c.append({"400 with detail", [=](const Endpoint &) { return json(R"({"detail":"RFC repetido"})", 400); }, false,
              [](const Endpoint &e) {
                  return failure(e.variant, plain(), custom(QStringLiteral("RFC repetido")), http("http-bad", 400));
              }});
    c.append({"401 detail of 400 KB", [](const Endpoint &) {
                  return A(FakeAnswer::json(R"({"detail":")" + kBigDetail + R"("})", 401));
              }, false, [](const Endpoint &e) {
                  const QString big = QString::fromLatin1(kBigDetail);
                  return failure(e.variant, custom(big), custom(big), http("http-bad", 401));
              }});
    // 10 << 20 is 10485760 characters of detail, more than the client is expected to read. The
    // outcome is that of a body that cannot be parsed, although the JSON is valid.
    c.append({"401 detail of 10 MB", [](const Endpoint &) {
                  return A(FakeAnswer::json(R"({"detail":")" + QByteArray(10 << 20, 'D') + R"("})", 401));
              }, false, malformed401});
    // The markup goes through dump() so that its quotes are escaped. Pasted into the text
    // directly, they would end the string early and test malformed JSON instead.
    c.append({"400 detail with markup", [](const Endpoint &) {
                  return A(FakeAnswer::json(dump(nlohmann::json{{"detail", kMarkup.toStdString()}}), 400));
              }, false, [](const Endpoint &e) {
                  return failure(e.variant, plain(), custom(QString::fromLatin1(kMarkup)), http("http-bad", 400));
              }});
    // With a 401 sign-in shows the detail as well, so the same markup must pass through both
    // mappings.
    c.append({"401 detail with markup", [](const Endpoint &) {
                  return A(FakeAnswer::json(dump(nlohmann::json{{"detail", kMarkup.toStdString()}}), 401));
              }, false, [](const Endpoint &e) {
                  const QString m = QString::fromLatin1(kMarkup);
                  return failure(e.variant, custom(m), custom(m), http("http-bad", 401));
              }});
    // The closing brace is left out, so the detail is there to see but the document does not
    // parse, and its text must not be used.
    c.append({"401 malformed JSON", [=](const Endpoint &) { return json(R"({"detail":"x")", 401); }, false,
              malformed401});
    // This depth is still parsed. The result is a list where an object was wanted, so it ends like
    // the 401 with a list body.
    c.append({"401 nested 500 deep", [](const Endpoint &) { return A(FakeAnswer::json(nested(500), 401)); },
              false, [](const Endpoint &e) { return failure(e.variant, plain(), plain(), http("http-bad", 401)); }});
    // This depth is expected to be refused while reading, so the outcome changes from the status
    // to that of an unreadable answer.
    c.append({"401 nested 100000 deep", [](const Endpoint &) { return A(FakeAnswer::json(nested(100000), 401)); },
              false, malformed401});
    c.append({"401 of 100000 empty objects", [](const Endpoint &) {
                  QByteArray body = '[' + QByteArray("{},").repeated(100000);
                  // Overwrites the last comma with the closing bracket: two repeats would give
                  // "[{},{}," and then "[{},{}]". Many small elements are expected to be read, so
                  // the failure keeps its 401.
                  body.back() = ']';
                  return A(FakeAnswer::json(body, 401));
              }, false, [](const Endpoint &e) { return failure(e.variant, plain(), plain(), http("http-bad", 401)); }});
    c.append({"refused", [](const Endpoint &) { return A(std::nullopt); }, false,
              [](const Endpoint &e) { return failure(e.variant, plain(), plain(), http("http-connection")); }});
    // The status is 200 but the body never completes. Downloads fail here too, unlike with
    // malformed JSON, since a file cut short must not be saved.
    c.append({"cut after headers", [](const Endpoint &) {
                  return A(FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, R"([{"nombre":)"));
              }, false, [](const Endpoint &e) { return failure(e.variant, custom(kRed), custom(kRed), http("http-other")); }});
    // The comma before the closing brace is the fault. Uploads and deletes, which ignore the
    // content, are expected to fail as well: a body labelled as JSON is parsed before the call
    // looks at it.
    c.append({"malformed JSON", [=](const Endpoint &) { return json(R"([{"nombre":"a",}])", 200); }, false,
              malformed});
    c.append({"bytes that are not UTF-8 in JSON", [=](const Endpoint &e) {
                  nlohmann::json body = e.good;
                  QByteArray text = dump(body);
                  const qsizetype quote = text.indexOf(":\"");
                  if (quote < 0)
                      text = R"({"x":")";
                  else
                      text.truncate(quote + 2);
                  // The invalid bytes land inside a quoted string, so the encoding is the one
                  // thing wrong with the document.
                  text += "\xff\xfe\xc3(\x80";
                  // Puts back what followed the cut. For an empty object nothing was found and
                  // quote is -1, so mid(1) adds "}" inside the string, and the next line closes
                  // both the string and the object.
                  text += dump(body).mid(quote + 2);
                  return json(quote < 0 ? text + "\"}" : text, 200);
              }, false, [](const Endpoint &e) {
                  if (e.variant == Variant::Download)
                      return good();
                  return failure(e.variant, custom(kRed), custom(kRed), http("http-other"));
              }});
    // The label decides whether the body is parsed. Endpoints that read it fail although the
    // content is right, and those that ignore it succeed, the reverse of malformed JSON under the
    // right label.
    c.append({"right JSON, wrong content type", [=](const Endpoint &e) {
                  FakeAnswer a = FakeAnswer::text(dump(e.good), 200);
                  a.contentType = "text/html; charset=utf-8";
                  return A(a);
              }, false, [](const Endpoint &e) {
                  if (!e.readsBody)
                      return good();
                  return unreadable(e);
              }});
    c.append({"text that is not UTF-8", [](const Endpoint &) {
                  return A(FakeAnswer::text("\xff\xfe\x80 sin json", 200));
              }, false, [](const Endpoint &e) { return e.readsBody ? unreadable(e) : good(); }});
    // A missing label is treated like a wrong one: the client is not expected to guess JSON from
    // the content.
    c.append({"no content type", [=](const Endpoint &e) {
                  FakeAnswer a = FakeAnswer::json(dump(e.good));
                  a.contentType.clear();
                  return A(a);
              }, false, [](const Endpoint &e) { return e.readsBody ? unreadable(e) : good(); }});
    // The comparison with the endpoint's name goes by content, because one side is a QByteArray;
    // two bare char pointers would be compared by address.
    c.append({"empty JSON body", [](const Endpoint &) { return A(FakeAnswer::json("")); }, true,
              [](const Endpoint &e) {
                  // An empty answer to the users list reads as an empty list.
                  return e.name == QByteArrayLiteral("getUsers") ? value(QStringLiteral("list:0")) : unreadable(e);
              }});
    // Valid JSON that is neither an object nor a list. For the users list this is a plain failure,
    // unlike the empty body above.
    c.append({"JSON null", [](const Endpoint &) { return A(FakeAnswer::json("null")); }, true,
              [](const Endpoint &e) { return unreadable(e); }});
    c.append({"member missing", [](const Endpoint &e) {
                  nlohmann::json body = e.good;
                  nlohmann::json &el = element(body);
                  // Removes the first member in key order, such as "nombre" from a document. The
                  // good answers hold just what the client reads, so losing any member has to
                  // matter.
                  el.erase(el.begin());
                  return A(FakeAnswer::json(dump(body)));
              }, true, [](const Endpoint &e) { return unreadable(e); }});
    // The nullopt returned when no member fits leaves the row out. The return type is spelled out
    // because the two returns have different types.
    c.append({"text member null", [](const Endpoint &e) -> A {
                  nlohmann::json body = e.good;
                  if (!mutateMember(body, [](auto &v) { return v.is_string(); }, [](auto &) { return nullptr; }))
                      return std::nullopt;
                  return A(FakeAnswer::json(dump(body)));
              }, true, [](const Endpoint &e) { return unreadable(e); }});
    c.append({"integer written as float", [](const Endpoint &e) -> A {
                  nlohmann::json body = e.good;
                  QByteArray text;
                  if (!mutateMember(body, [](auto &v) { return v.is_number_integer(); },
                                    [](auto &) { return "@INT@"; }))
                      return std::nullopt;
                  // The marker goes in as text and is swapped together with its quotes, turning
                  // "id":"@INT@" into "id":7.0. This fixes the exact spelling of the number in the
                  // JSON text.
                  text = dump(body).replace("\"@INT@\"", "7.0");
                  return A(FakeAnswer::json(text));
              }, true, [](const Endpoint &e) { return unreadable(e); }});
    // 1500.5 becomes 1500. Together with the case above this pins the reading of numbers as strict
    // both ways: neither kind is accepted for the other.
    c.append({"float written as integer", [](const Endpoint &e) -> A {
                  nlohmann::json body = e.good;
                  if (!mutateMember(body, [](auto &v) { return v.is_number_float(); },
                                    [](auto &) { return nlohmann::json(1500); }))
                      return std::nullopt;
                  return A(FakeAnswer::json(dump(body)));
              }, true, [](const Endpoint &e) { return unreadable(e); }});
    // Dumping the number gives its digits, so 7 becomes "7" and must not be converted back.
    c.append({"number written as text", [](const Endpoint &e) -> A {
                  nlohmann::json body = e.good;
                  if (!mutateMember(body, [](auto &v) { return v.is_number(); },
                                    [](auto &v) { return nlohmann::json(v.dump()); }))
                      return std::nullopt;
                  return A(FakeAnswer::json(dump(body)));
              }, true, [](const Endpoint &e) { return unreadable(e); }});
    c.append({"text written as number", [](const Endpoint &e) -> A {
                  nlohmann::json body = e.good;
                  if (!mutateMember(body, [](auto &v) { return v.is_string(); },
                                    [](auto &) { return nlohmann::json(12); }))
                      return std::nullopt;
                  return A(FakeAnswer::json(dump(body)));
              }, true, [](const Endpoint &e) { return unreadable(e); }});
    // A list answer becomes [[{...}]], so its element is a list instead of an object; a single
    // object becomes [{...}].
    c.append({"array for object", [](const Endpoint &e) {
                  // A list answer's elements, or the answer itself, wrapped in a list.
                  return A(FakeAnswer::json(dump(nlohmann::json::array({e.good}))));
              }, true, [](const Endpoint &e) { return unreadable(e); }});
    // Applies to endpoints that answer with a list. The right data sits one level down under
    // "items", and the client must not go looking for it.
    c.append({"object for array", [](const Endpoint &e) -> A {
                  if (!e.good.is_array())
                      return std::nullopt;
                  return A(FakeAnswer::json(dump(nlohmann::json{{"items", e.good}})));
              }, true, [](const Endpoint &e) { return unreadable(e); }});
    c.append({"list of 100000", [](const Endpoint &e) {
                  // The same text as dumping 100000 copies as JSON values, which took most of the
                  // test's time (this is built for every endpoint's row, and once more to run it).
                  const QByteArray el = dump(e.good.is_array() ? e.good.front() : e.good);
                  // Each copy brings its own comma, and the last one is overwritten by the closing
                  // bracket.
                  QByteArray body = '[' + (el + ',').repeated(100000);
                  body.back() = ']';
                  return A(FakeAnswer::json(body));
              }, true, [](const Endpoint &e) {
                  // More than a sign-in answer may be.
                  if (e.variant == Variant::SignIn)
                      return malformed(e);
                  // List endpoints must read all the elements. Those that want one object find a
                  // list and fail as for any wrong shape.
                  return e.good.is_array() ? value(QStringLiteral("list:100000")) : unreadable(e);
              }});
    // Deep but still parsed, so the failure comes from the shape: a plain failure, or an empty
    // list.
    c.append({"nested 500 deep", [](const Endpoint &) { return A(FakeAnswer::json(nested(500))); }, true,
              [](const Endpoint &e) { return unreadable(e); }});
    // Too deep to be parsed, so getUser ends in "http-other" and updateUser in the network text,
    // where 500 levels gave a plain failure.
    c.append({"nested 100000 deep", [](const Endpoint &) { return A(FakeAnswer::json(nested(100000))); }, true,
              [](const Endpoint &e) { return e.variant == Variant::ListOrNothing ? emptyList() : malformed(e); }});
    return c;
}

} // namespace

// Runs each fitting pair of endpoint and case as a row of its own. A row carries two indexes into
// the lists below, so those lists must stay unchanged between building the rows and running them.
class HostileEndpointsTest : public QObject {
    Q_OBJECT

    QList<Endpoint> m_endpoints = endpoints();
    QList<Case> m_cases = cases();
    QTemporaryDir m_zipDir;
    QString m_zip;
    int m_rows = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(m_zipDir.isValid());
        m_zip = m_zipDir.filePath(QStringLiteral("a.zip"));
        QFile f(m_zip);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Four signature bytes and 18 zeros make 22, the length of a ZIP end record, which alone
        // is a valid empty archive. The uploads need a file they can really open.
        f.write("PK\x05\x06" + QByteArray(18, '\0'));
    }
    // Left-out rows are silent, so the count shows when a change in the cases drops more of them
    // than intended.
    void cleanupTestCase() { qInfo("endpoint x answer rows run: %d", m_rows); }

    void everyEndpointSurvivesEveryAnswer_data()
    {
        QTest::addColumn<int>("endpoint");
        QTest::addColumn<int>("kase");
        for (int e = 0; e < m_endpoints.size(); ++e)
            for (int c = 0; c < m_cases.size(); ++c) {
                if (m_cases[c].onlyWhereBodyIsRead && !m_endpoints[e].readsBody)
                    continue;
                // Builds the answer just to learn whether this endpoint can have one, then drops
                // it; the row builds it again when it runs.
                if (!m_cases[c].answer(m_endpoints[e]))
                    continue;
                QTest::addRow("%s / %s", m_endpoints[e].name, m_cases[c].name) << e << c;
            }
    }
    void everyEndpointSurvivesEveryAnswer()
    {
        QFETCH(int, endpoint);
        QFETCH(int, kase);
        const Endpoint &e = m_endpoints[endpoint];
        const Case &c = m_cases[kase];
        ++m_rows;

        FakePortal portal;
        // The outer optional can be opened without a check because the data function left out the
        // rows where it is empty.
        const std::optional<FakeAnswer> answer = *c.answer(e);
        // The query is cut off for the script; the full target is compared after the call.
        if (answer)
            portal.on(e.method, e.target.split('?').first(), *answer);
        QTemporaryDir folder;
        auto dialogs = std::make_shared<FakeDialogs>();
        dialogs->folderAnswers = {folder.path()};
        // Both kinds of dialog get an answer in each row, so the setup need not know which one an
        // endpoint opens.
        dialogs->fileAnswers = {m_zip};
        const Env env{answer ? portal.baseUrl() : FakePortal::refusedUrl(), dialogs, folder.path()};

        // The task refers to env and runs to its end within this statement, while env, the portal
        // and the folder are still alive.
        const Outcome got = runToEnd(capture(e.call(env)));
        Outcome want = c.expected(e);
        if (want.kind.isEmpty())
            want = value(e.goodSummary);

        // The kind goes first, since status and text mean something only once the kinds agree.
        QCOMPARE(got.kind, want.kind);
        if (want.kind == QLatin1String("http-bad"))
            QCOMPARE(got.status, want.status);
        // Long texts are compared by size and then by a bare condition, so a failure does not
        // print hundreds of kilobytes into the log.
        if (got.text.size() > 1000) {
            QCOMPARE(got.text.size(), want.text.size());
            QVERIFY(got.text == want.text);
        } else {
            QCOMPARE(got.text, want.text);
        }
        if (answer) {
            // The request went out once, to the place it was scripted for.
            QCOMPARE(portal.count(), 1);
            QCOMPARE(portal.last().method, e.method);
            QCOMPARE(portal.last().rawTarget, e.target);
        }
        // A download writes only when it succeeds, and then exactly the bytes that came.
        if (e.variant == Variant::Download) {
            const QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
            if (got.kind == QLatin1String("value")) {
                QCOMPARE(files.size(), 1);
                QFile saved(folder.filePath(files.first()));
                QVERIFY(saved.open(QIODevice::ReadOnly));
                QVERIFY(saved.readAll() == answer->body);
            } else {
                QCOMPARE(files, QStringList());
                // The user is asked for a folder only after the bytes have arrived, so a failed
                // download must not have opened the dialog.
                QCOMPARE(dialogs->folderDialogsOpened, 0);
            }
        }
    }
};

// The data sources get scripted dialogs and no window is shown, so an application without a GUI is
// enough.
QTEST_GUILESS_MAIN(HostileEndpointsTest)
#include "hostile_endpoints_test.moc"
