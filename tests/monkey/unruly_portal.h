#pragma once

// A fake portal that serves plausible data and, at a seeded rate, misbehaves: late answers,
// answers held and let go out of order, answers that never come, bodies cut short or endless,
// 401 for a live session, 500, and bodies that are not what was asked.

#include "fake_portal.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <random>

namespace monkey {

struct Account {
    QString email, password, role, razon, rfc;
};

class UnrulyPortal : public QObject {
    Q_OBJECT
public:
    UnrulyPortal(FakePortal &portal, quint32 seed);

    const QList<Account> &accounts() const { return m_accounts; }
    // Every token handed out by a sign-in answer, in order.
    const QList<QByteArray> &issuedTokens() const { return m_tokens; }

    // While calm, every request gets its plausible answer at once.
    void setCalm(bool calm) { m_calm = calm; }
    // Lets one held answer go, chosen at random: answers arrive in an order of their own.
    // Returns the gate, empty when none was held.
    QByteArray releaseOne();
    void releaseAll();
    int heldCount() const { return int(m_gates.size()); }

    // The walker's step, recorded beside each request it sees.
    int step = 0;
    struct Seen {
        int step;
        QByteArray method, target, bearer;
        QString misbehaviour;
    };
    const QList<Seen> &seen() const { return m_seen; }

private:
    void answer(const FakeRequest &r);
    FakeAnswer plausible(const FakeRequest &r);
    FakeAnswer signIn(const FakeRequest &r);
    FakeAnswer misbehave(const FakeRequest &r, const FakeAnswer &good, QString &what);
    QByteArray documentList(int count, const char *kind);
    int roll(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_rng); }

    FakePortal &m_portal;
    std::mt19937 m_rng;
    bool m_calm = false;
    QList<Account> m_accounts;
    QList<QByteArray> m_tokens;
    QList<QByteArray> m_gates;
    int m_nextGate = 0;
    QList<Seen> m_seen;
    QByteArray m_pdf, m_endless;
    bool m_pdfs = true;
    QList<QByteArray> m_pngs;
};

} // namespace monkey
