/*
 * Feeds paged flyer lists to a fake portal. For each flyer request a handler reads offset and
 * limit from the query, builds that slice as JSON and queues it as a one-time answer. The handler
 * captures the address of its FlyerPages, so that object must stay in place while the portal can
 * still receive requests.
 */
#pragma once

#include "fake_portal.h"

#include <QObject>
#include <QStringList>
#include <QUrlQuery>

#include <algorithm>

namespace fichas_test {

// Makes a fake portal hold `total` flyers and answer each page from its query.
struct FlyerPages {
    FlyerPages(FakePortal &portal, int total, int delayMs = 0) : portal(portal)
    {
        QObject::connect(&portal, &FakePortal::requestReceived, &portal, [this, total, delayMs](const FakeRequest &r) {
            if (r.path() != "/vendrales/get_flyers")
                return;
            const int offset = offsetOf(r);
            if (offset == failAt) {
                this->portal.once(FakeAnswer::json(R"({"detail":"x"})", 500));
                return;
            }
            QByteArray body = "[";
            // With total 10, offset 8 and limit 4 the bound is min(10, 12), so flyers 8 and 9 go
            // out. An offset at or past the total gives [], and so does a missing limit, which
            // reads as 0.
            for (int i = offset; i < std::min(total, offset + limitOf(r)); ++i)
                body += (i > offset ? "," : "")
                        + QStringLiteral(R"({"nombre":"flyer %1.png","preview":"p%1.png"})").arg(i).toUtf8();
            FakeAnswer answer = FakeAnswer::json(body + "]");
            answer.delayMs = delayMs;
            this->portal.once(answer);
        });
    }
    static int offsetOf(const FakeRequest &r)
    {
        return QUrlQuery(QString::fromUtf8(r.query())).queryItemValue("offset").toInt();
    }
    static int limitOf(const FakeRequest &r)
    {
        return QUrlQuery(QString::fromUtf8(r.query())).queryItemValue("limit").toInt();
    }
    QStringList pagesAsked() const
    {
        QStringList out;
        for (const FakeRequest &r : portal.requests())
            if (r.path() == "/vendrales/get_flyers")
                out << QString::fromUtf8(r.query());
        return out;
    }
    FakePortal &portal;
    // Compared with the request's offset, not with a page index; -1 matches no ordinary page.
    int failAt = -1;
};

// A portal of its own with paged flyers.
struct PagedPortal {
    explicit PagedPortal(int total, int delayMs = 0) : pages(portal, total, delayMs) {}
    QStringList pagesAsked() const { return pages.pagesAsked(); }
    // Declared before pages, whose constructor connects to it.
    FakePortal portal;
    FlyerPages pages;
};

} // namespace fichas_test
