/*
 * Keeps the page stack as location strings and turns a location into a screen file with its
 * properties. Locations entering the stack first pass through `resolve`, which applies the session
 * redirect. Each stack change then emits `changed` for the properties and `navigated` for the
 * frame. A notification from the session side makes `refresh` test the top location again.
 */
#include "app_router.h"

#include <QFile>

static const QString kLogin = QStringLiteral("/login");

AppRouter::AppRouter(std::shared_ptr<RouterNotifier> refresh, QString initialLocation, std::vector<AppRoute> routes)
    : m_refresh(std::move(refresh)), m_routes(std::move(routes))
{
    // The stack starts with one entry and `pop` leaves the last one, so `location` has something
    // to return.
    m_stack = {resolve(initialLocation)};
    connect(m_refresh.get(), &RouterNotifier::notified, this, &AppRouter::refresh);
}

// Compares segment by segment, without the query, and the first fitting route in table order wins.
// "/users/42?x=1" is cut to "/users/42" and split into "", "users" and "42", which fits
// "/users/:id" with id "42".
std::optional<AppRouter::Match> AppRouter::match(const QString &location) const
{
    const QString path = location.section(QLatin1Char('?'), 0, 0);
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const AppRoute &route : m_routes) {
        const QStringList pattern = route.path.split(QLatin1Char('/'));
        if (pattern.size() != parts.size())
            continue;
        // The match points into `m_routes`, so it is good only while the router lives.
        Match m{&route, {}};
        bool ok = true;
        for (qsizetype i = 0; i < pattern.size() && ok; ++i) {
            if (pattern[i].startsWith(QLatin1Char(':'))) {
                // An empty segment still fits a parameter but stores no value: "/users/" matches
                // "/users/:id" without an id.
                if (!parts[i].isEmpty())
                    m.params.insert(pattern[i].mid(1), parts[i]);
            } else {
                ok = pattern[i] == parts[i];
            }
        }
        if (ok)
            return m;
    }
    return std::nullopt;
}

// While the status is neither of these two, as with `checking`, no location is redirected.
std::optional<QString> AppRouter::redirect(const QString &location) const
{
    const AuthStatus status = m_refresh->authStatus();
    if (status == AuthStatus::notAuthenticated && location != kLogin)
        return kLogin;
    if (status == AuthStatus::authenticated && location == kLogin)
        return QStringLiteral("/home");
    return std::nullopt;
}

QString AppRouter::resolve(const QString &location) const
{
    QString target = location;
    // A redirect may lead to a location that redirects again; the table is small and acyclic.
    for (int i = 0; i < 4; ++i) {
        // Signed out, "/home" becomes "/login" in the first pass; the second finds no redirect and
        // ends the loop.
        const auto next = redirect(target);
        if (!next || *next == target)
            break;
        target = *next;
    }
    return target;
}

void AppRouter::go(const QString &location)
{
    // Replaces the whole stack, so there is nothing to pop back to afterwards.
    m_stack = {resolve(location)};
    emit changed();
    emit navigated(QStringLiteral("replace"), m_stack.last());
}

void AppRouter::push(const QString &location)
{
    m_stack.append(resolve(location));
    emit changed();
    emit navigated(QStringLiteral("push"), m_stack.last());
}

void AppRouter::pop()
{
    if (!canPop())
        return;
    // The page uncovered here is shown as stored, without another pass through `resolve`.
    m_stack.removeLast();
    emit changed();
    emit navigated(QStringLiteral("pop"), m_stack.last());
}

void AppRouter::refresh()
{
    // Without a redirect the stack stays untouched, so repeated notifications do not disturb open
    // pages. With one, as when the status turns to authenticated on "/login", `go` drops all pages
    // for the new location.
    const QString current = location();
    if (const auto target = redirect(current))
        go(*target);
}

QVariantMap AppRouter::pageFor(const QString &location) const
{
    const RoutedPage page = routedPage(location);
    return {{QStringLiteral("screen"), page.screen}, {QStringLiteral("properties"), page.properties}};
}

RoutedPage AppRouter::routedPage(const QString &location) const
{
    QVariantMap props{{QStringLiteral("location"), location}};
    // Stays in use both when no route matches and when the route's file is not among the
    // resources.
    QString screen = QStringLiteral("app/PlaceholderScreen.qml");
    if (const auto m = match(location)) {
        // A screen that is not part of this build yet shows a page naming its location.
        if (QFile::exists(QStringLiteral(":/Tezo/") + m->route->screen))
            screen = m->route->screen;
        // Only this route hands a parameter to its screen; "no-id" stands in when the segment was
        // empty.
        if (m->route->path == QLatin1String("/users/:id"))
            props.insert(QStringLiteral("userId"), m->params.value(QStringLiteral("id"), QStringLiteral("no-id")));
    }
    return {screen, props};
}

std::vector<AppRoute> appRoutes()
{
    // Builds the path inside the module: "fichas" and "DocsScreen" give
    // "features/fichas/presentation/screens/DocsScreen.qml", which `routedPage` looks up under
    // ":/Tezo/".
    const auto route = [](const char *path, const char *name, const char *feature, const char *screen) {
        return AppRoute{QString::fromLatin1(path), QString::fromLatin1(name),
                        QStringLiteral("features/%1/presentation/screens/%2.qml").arg(QLatin1String(feature), QLatin1String(screen))};
    };
    return {
        route("/carga", "carga_screen", "carga", "CargaScreen"),
        route("/carga-img", "carga_screen_img", "carga", "CargaImgScreen"),
        route("/carga-fly", "carga_screen_fly", "carga", "CargaFlyScreen"),
        route("/home", "docs_screen", "fichas", "DocsScreen"),
        route("/download-fichas", "download_fichas_screen", "fichas", "DownloadFichasScreen"),
        route("/download-images", "donwload_images_screen", "fichas", "DownloadImagesScreen"),
        route("/download-flyers", "donwload_flyers_screen", "fichas", "DownloadFlyersScreen"),
        route("/facturas", "facturas_screen", "fichas", "FacturasScreen"),
        route("/login", "login_screen", "auth", "LoginScreen"),
        route("/viewer", "viewer_screen", "viewer", "ViewerScreen"),
        route("/users", "users_screen", "users", "UsersScreen"),
        route("/create-user", "create_user_screen", "users", "CreateUserScreen"),
        route("/users/:id", "update_user_screen", "users", "UpdateUserScreen"),
    };
}

const Provider<AppRouter> routerProvider = Provider<AppRouter>::kept(QStringLiteral("routerProvider"), [](Ref &ref) {
    // Read once: the router is never rebuilt; the notifier is its refresh signal.
    return std::make_shared<AppRouter>(ref.read(routerNotifierProvider), QStringLiteral("/login"), appRoutes());
});
