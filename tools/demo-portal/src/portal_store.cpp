/*
 * Keeps accounts, sessions, documents, flyers and invoices in memory behind one mutex. Lookups
 * scan vectors in insertion order and return copies, so results stay usable after the lock is
 * released. A login goes through authenticate and then openSession, and later requests turn the
 * token back into an account with accountForToken. The mutex is not recursive, so a method that
 * holds it must not call another one that locks.
 */
#include "portal_store.h"

#include "text.h"

#include <algorithm>
#include <ctime>
#include <random>

namespace tezo::demo {

// Local time without a zone offset, 19 characters long, such as "2024-03-15T09:30:00".
std::string isoNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

std::string Invoice::id() const
{
    return trim(clave) + trim(numero);
}

// Reads fixed positions: "2024-03-15" gives "03" and so 3, and day() gives 15. The date must have
// this shape, because substr or stoi throws on one that is too short or has no digits there.
int Invoice::month() const
{
    return std::stoi(fecha.substr(5, 2));
}

int Invoice::day() const
{
    return std::stoi(fecha.substr(8, 2));
}

std::optional<Account> PortalStore::authenticate(const std::string &email, const std::string &password)
{
    std::lock_guard lock(m_mutex);
    for (const auto &u : m_users) {
        if (u.email == email && u.password == password)
            return u;
    }
    return std::nullopt;
}

std::string PortalStore::openSession(std::int64_t userId)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device device;
    std::string token;
    // Eight words of eight hex digits make a 64-character token. Digits are taken from the low
    // end, so the word 0x1234abcd is written "dcba4321".
    for (int i = 0; i < 8; ++i) {
        auto word = device();
        for (int k = 0; k < 8; ++k, word >>= 4)
            token += kHex[word & 0xF];
    }
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    // Each login also clears out expired sessions; otherwise tokens that are never presented again
    // would stay in the map. The steady clock keeps changes to the system time from affecting
    // expiry.
    std::erase_if(m_sessions, [&](const auto &entry) { return entry.second.expires <= now; });
    m_sessions[token] = Session{userId, now + m_tokenTtl};
    return token;
}

std::optional<Account> PortalStore::accountForToken(const std::string &token)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return std::nullopt;
    if (it->second.expires <= std::chrono::steady_clock::now()) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    // The current account, so a role change or a deletion counts at once.
    for (const auto &u : m_users) {
        if (u.id == it->second.userId)
            return u;
    }
    // The account behind this token is gone, so the session is dropped as well.
    m_sessions.erase(it);
    return std::nullopt;
}

std::vector<Account> PortalStore::users()
{
    std::lock_guard lock(m_mutex);
    return m_users;
}

std::optional<Account> PortalStore::user(std::int64_t id)
{
    std::lock_guard lock(m_mutex);
    for (const auto &u : m_users) {
        if (u.id == id)
            return u;
    }
    return std::nullopt;
}

std::int64_t PortalStore::nextUserId()
{
    std::lock_guard lock(m_mutex);
    return ++m_lastUserId;
}

PortalStore::Change PortalStore::addUser(Account account)
{
    std::lock_guard lock(m_mutex);
    // Addresses that differ only in ASCII case count as the same account.
    const auto same = [&](const Account &u) { return asciiLower(u.email) == asciiLower(account.email); };
    if (std::any_of(m_users.begin(), m_users.end(), same))
        return Change::Exists;
    // Id 0 asks for a new one. The counter is raised here directly because nextUserId() would lock
    // the mutex a second time.
    if (account.id == 0)
        account.id = ++m_lastUserId;
    // Keeps the counter at or above ids chosen by the caller: after adding id 7 the next generated
    // id is at least 8.
    m_lastUserId = std::max(m_lastUserId, account.id);
    m_users.push_back(std::move(account));
    return Change::Done;
}

std::optional<Account> PortalStore::updateUser(const std::string &email, const std::string &password,
                                               const std::string &nombre, const std::string &role)
{
    std::lock_guard lock(m_mutex);
    for (auto &u : m_users) {
        if (u.email == email) {
            u.password = password;
            u.nombre = nombre;
            u.role = role;
            u.fechaMod = isoNow();
            return u;
        }
    }
    return std::nullopt;
}

PortalStore::Change PortalStore::removeUser(std::int64_t id, std::int64_t actingUserId)
{
    std::lock_guard lock(m_mutex);
    // Checked before the search, so an account cannot remove itself and the answer is Self whether
    // or not the id exists.
    if (id == actingUserId)
        return Change::Self;
    const auto erased = std::erase_if(m_users, [&](const Account &u) { return u.id == id; });
    if (erased == 0)
        return Change::Missing;
    // addUser accepts an explicit id, so a session left behind could otherwise open a later
    // account that was given the same id.
    std::erase_if(m_sessions, [&](const auto &entry) { return entry.second.userId == id; });
    return Change::Done;
}

std::vector<PortalStore::Listed> PortalStore::search(DocKind kind, const std::string &query)
{
    const auto needle = asciiLower(trim(query));
    std::vector<Listed> found;
    // An empty needle would be found in every name, so a blank query gives no results instead of
    // the whole list.
    if (needle.empty())
        return found;
    std::lock_guard lock(m_mutex);
    for (const auto &d : docs(kind)) {
        if (asciiLower(d.model).find(needle) != std::string::npos ||
            asciiLower(d.nombre).find(needle) != std::string::npos)
            found.push_back({d.nombre, d.preview});
    }
    return found;
}

std::optional<std::string> PortalStore::documentData(DocKind kind, const std::string &nombre)
{
    std::shared_ptr<LazyBytes> lazy;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &d : docs(kind)) {
            if (d.nombre != nombre)
                continue;
            if (!d.lazyData)
                return d.data;
            // Copying the shared pointer keeps the bytes alive after the lock is released, even if
            // putDocument replaces this entry meanwhile.
            lazy = d.lazyData;
            break;
        }
    }
    if (!lazy)
        return std::nullopt;
    // Drawn outside the lock, so other requests go on meanwhile.
    return lazy->get();
}

std::optional<std::string> PortalStore::documentPreview(DocKind kind, const std::string &preview)
{
    std::lock_guard lock(m_mutex);
    for (const auto &d : docs(kind)) {
        if (d.preview == preview)
            return d.previewPng;
    }
    return std::nullopt;
}

void PortalStore::putDocument(DocKind kind, Document doc)
{
    std::lock_guard lock(m_mutex);
    auto &list = docs(kind);
    for (auto &d : list) {
        if (d.nombre == doc.nombre) {
            // Replaced in place, so the document keeps its position in search results.
            d = std::move(doc);
            return;
        }
    }
    list.push_back(std::move(doc));
}

std::vector<PortalStore::Listed> PortalStore::flyers(std::size_t offset, std::size_t limit)
{
    std::lock_guard lock(m_mutex);
    std::vector<Listed> page;
    // An offset past the end gives an empty page. With 25 flyers, offset 20 and limit 10 return
    // the last 5.
    for (std::size_t i = offset; i < m_flyers.size() && page.size() < limit; ++i)
        page.push_back({m_flyers[i].nombre, m_flyers[i].preview});
    return page;
}

std::optional<std::string> PortalStore::flyerData(const std::string &nombre)
{
    std::lock_guard lock(m_mutex);
    for (const auto &f : m_flyers) {
        if (f.nombre == nombre)
            return f.data;
    }
    return std::nullopt;
}

std::optional<std::string> PortalStore::flyerPreview(const std::string &preview)
{
    std::lock_guard lock(m_mutex);
    for (const auto &f : m_flyers) {
        if (f.preview == preview)
            return f.previewPng;
    }
    return std::nullopt;
}

void PortalStore::putFlyer(Flyer flyer)
{
    std::lock_guard lock(m_mutex);
    for (auto &f : m_flyers) {
        if (f.nombre == flyer.nombre) {
            f = std::move(flyer);
            return;
        }
    }
    m_flyers.push_back(std::move(flyer));
}

bool PortalStore::removeFlyer(const std::string &nombre)
{
    std::lock_guard lock(m_mutex);
    return std::erase_if(m_flyers, [&](const Flyer &f) { return f.nombre == nombre; }) > 0;
}

std::vector<Invoice> PortalStore::invoices(const std::string &rfc, int month)
{
    std::lock_guard lock(m_mutex);
    std::vector<Invoice> found;
    for (const auto &i : m_invoices) {
        // Month 0 short-circuits the test, so the date is not parsed at all.
        if (i.rfc == rfc && (month == 0 || i.month() == month))
            found.push_back(i);
    }
    return found;
}

std::optional<Invoice> PortalStore::invoice(const std::string &rfc, int month, int day, const std::string &id)
{
    std::lock_guard lock(m_mutex);
    for (const auto &i : m_invoices) {
        // An empty rfc matches invoices of any owner, so the caller must decide who may pass one.
        // If several invoices fit, the first one added is returned.
        if ((rfc.empty() || i.rfc == rfc) && i.month() == month && i.day() == day && i.id() == id)
            return i;
    }
    return std::nullopt;
}

void PortalStore::addInvoice(Invoice invoice)
{
    std::lock_guard lock(m_mutex);
    m_invoices.push_back(std::move(invoice));
}

} // namespace tezo::demo
