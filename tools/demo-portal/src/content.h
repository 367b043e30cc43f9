#pragma once

#include "options.h"
#include "portal_store.h"

#include <string>

namespace tezo::demo {

// Builders shared by the sample data and the uploads: each draws the preview
// picture for its file.
Document makeDocument(DocKind kind, const std::string &model, const std::string &nombre, std::string data);
Flyer makeFlyer(const std::string &nombre, std::string data);

// The sample sheet that starts like a PDF but is cut short and ends in noise.
std::string damagedSheetPdf();

// Fills an empty store: users, sheets, images, flyers and invoices.
void fillSampleData(PortalStore &store, const Options &options);

// The accounts the demo prints at start.
struct DemoAccount {
    std::string email;
    std::string role;
    std::string password;
};
std::vector<DemoAccount> demoAccounts(const Options &options);

inline constexpr const char *kClientRfc = "DEN010203AB4";

} // namespace tezo::demo
