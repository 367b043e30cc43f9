#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tezo::demo {

struct Account {
    std::int64_t id = 0;
    std::string email;
    std::string nombre;
    std::string role; // "admin", "interno" or "user"
    std::string rfc;
    std::string razon;
    std::string password;
    std::string fechaAlta;
    std::string fechaMod;
};

// Bytes made on first use, once, whichever thread asks first; the others wait for them.
class LazyBytes {
public:
    explicit LazyBytes(std::function<std::string()> make) : m_make(std::move(make)) {}
    const std::string &get()
    {
        std::call_once(m_once, [this] {
            m_data = m_make();
            m_make = nullptr;
        });
        return m_data;
    }

private:
    std::once_flag m_once;
    std::function<std::string()> m_make;
    std::string m_data;
};

// A technical sheet or a product image.
struct Document {
    std::string model;
    std::string nombre; // file name, also the download key
    std::string preview; // name of the preview picture
    std::string data;
    std::string previewPng;
    std::shared_ptr<LazyBytes> lazyData; // when set, stands for data: large pictures cost nothing until asked for
};

struct Flyer {
    std::string nombre;
    std::string preview;
    std::string data;
    std::string previewPng;
};

struct Invoice {
    std::string rfc;
    std::string clave;
    std::string numero;
    std::string fecha; // ISO 8601, maybe with a time
    double total = 0;
    std::string status;
    std::string xml;
    std::string pdf;

    std::string id() const; // trimmed clave followed by trimmed numero
    int month() const;
    int day() const;
};

enum class DocKind { Ficha, Imagen };

// Everything the portal holds for one run; every member function locks.
class PortalStore {
public:
    explicit PortalStore(std::chrono::seconds tokenTtl) : m_tokenTtl(tokenTtl) {}

    // sessions
    std::optional<Account> authenticate(const std::string &email, const std::string &password);
    std::string openSession(std::int64_t userId);
    std::optional<Account> accountForToken(const std::string &token);

    // users
    std::vector<Account> users();
    std::optional<Account> user(std::int64_t id);
    enum class Change { Done, Exists, Missing, Self };
    Change addUser(Account account);
    std::optional<Account> updateUser(const std::string &email, const std::string &password,
                                      const std::string &nombre, const std::string &role);
    Change removeUser(std::int64_t id, std::int64_t actingUserId);

    // sheets and images
    struct Listed {
        std::string nombre;
        std::string preview;
    };
    std::vector<Listed> search(DocKind kind, const std::string &query);
    std::optional<std::string> documentData(DocKind kind, const std::string &nombre);
    std::optional<std::string> documentPreview(DocKind kind, const std::string &preview);
    void putDocument(DocKind kind, Document doc); // replaces one of the same nombre

    // flyers, in publication order
    std::vector<Listed> flyers(std::size_t offset, std::size_t limit);
    std::optional<std::string> flyerData(const std::string &nombre);
    std::optional<std::string> flyerPreview(const std::string &preview);
    void putFlyer(Flyer flyer);
    bool removeFlyer(const std::string &nombre);

    // invoices
    std::vector<Invoice> invoices(const std::string &rfc, int month); // month 0: all
    std::optional<Invoice> invoice(const std::string &rfc, int month, int day, const std::string &id);
    void addInvoice(Invoice invoice);

    std::int64_t nextUserId();

private:
    struct Session {
        std::int64_t userId;
        std::chrono::steady_clock::time_point expires;
    };

    std::vector<Document> &docs(DocKind kind) { return kind == DocKind::Ficha ? m_fichas : m_imagenes; }

    std::mutex m_mutex;
    std::chrono::seconds m_tokenTtl;
    std::vector<Account> m_users;
    std::int64_t m_lastUserId = 0;
    std::map<std::string, Session> m_sessions;
    std::vector<Document> m_fichas;
    std::vector<Document> m_imagenes;
    std::vector<Flyer> m_flyers;
    std::vector<Invoice> m_invoices;
};

std::string isoNow();

} // namespace tezo::demo
