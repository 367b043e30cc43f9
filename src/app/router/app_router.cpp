#include "app_router.h"

static const QString kLogin = QStringLiteral("/login");

AppRouter::AppRouter(std::shared_ptr<RouterNotifier> refresh, QString initialLocation, std::vector<AppRoute> routes)
    : m_refresh(std::move(refresh)), m_routes(std::move(routes))
{
    m_stack = {resolve(initialLocation)};
    connect(m_refresh.get(), &RouterNotifier::notified, this, &AppRouter::refresh);
}

std::optional<AppRouter::Match> AppRouter::match(const QString &location) const
{
    const QString path = location.section(QLatin1Char('?'), 0, 0);
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const AppRoute &route : m_routes) {
        const QStringList pattern = route.path.split(QLatin1Char('/'));
        if (pattern.size() != parts.size())
            continue;
        Match m{&route, {}};
        bool ok = true;
        for (qsizetype i = 0; i < pattern.size() && ok; ++i) {
            if (pattern[i].startsWith(QLatin1Char(':'))) {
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
        const auto next = redirect(target);
        if (!next || *next == target)
            break;
        target = *next;
    }
    return target;
}

void AppRouter::go(const QString &location)
{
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
    m_stack.removeLast();
    emit changed();
    emit navigated(QStringLiteral("pop"), m_stack.last());
}

void AppRouter::refresh()
{
    const QString current = location();
    if (const auto target = redirect(current))
        go(*target);
}

QVariantMap AppRouter::pageFor(const QString &location) const
{
    QVariantMap page;
    QVariantMap props;
    if (const auto m = match(location)) {
        page.insert(QStringLiteral("screen"), m->route->screen);
        page.insert(QStringLiteral("name"), m->route->name);
        if (m->route->path == QLatin1String("/users/:id"))
            props.insert(QStringLiteral("userId"), m->params.value(QStringLiteral("id"), QStringLiteral("no-id")));
    } else {
        page.insert(QStringLiteral("screen"), QStringLiteral("app/PlaceholderScreen.qml"));
    }
    props.insert(QStringLiteral("location"), location);
    page.insert(QStringLiteral("properties"), props);
    return page;
}

std::vector<AppRoute> appRoutes()
{
    const QString pending = QStringLiteral("app/PlaceholderScreen.qml");
    return {
        {QStringLiteral("/carga"), QStringLiteral("carga_screen"), pending},
        {QStringLiteral("/carga-img"), QStringLiteral("carga_screen_img"), pending},
        {QStringLiteral("/carga-fly"), QStringLiteral("carga_screen_fly"), pending},
        {QStringLiteral("/home"), QStringLiteral("docs_screen"), pending},
        {QStringLiteral("/download-fichas"), QStringLiteral("download_fichas_screen"), pending},
        {QStringLiteral("/download-images"), QStringLiteral("donwload_images_screen"), pending},
        {QStringLiteral("/download-flyers"), QStringLiteral("donwload_flyers_screen"), pending},
        {QStringLiteral("/facturas"), QStringLiteral("facturas_screen"), pending},
        {QStringLiteral("/login"), QStringLiteral("login_screen"), QStringLiteral("features/auth/presentation/screens/LoginScreen.qml")},
        {QStringLiteral("/users"), QStringLiteral("users_screen"), pending},
        {QStringLiteral("/create-user"), QStringLiteral("create_user_screen"), pending},
        {QStringLiteral("/users/:id"), QStringLiteral("update_user_screen"), pending},
    };
}

const Provider<AppRouter> routerProvider = Provider<AppRouter>::kept(QStringLiteral("routerProvider"), [](Ref &ref) {
    // Read once: the router is never rebuilt; the notifier is its refresh signal.
    return std::make_shared<AppRouter>(ref.read(routerNotifierProvider), QStringLiteral("/login"), appRoutes());
});
