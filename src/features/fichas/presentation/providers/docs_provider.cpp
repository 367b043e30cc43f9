/*
 * Builds the sheets holder together with its own repository. Both get the same storage: the holder
 * reads the session token from it, and the repository hands it on for the remembered folders.
 */
#include "docs_provider.h"

#include "features/fichas/infrastructure/repositories/doc_repository_impl.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/portal_config.h"
#include "features/shared/infrastructure/portal/transfer_watch.h"

const Provider<FichaNotifier> fichasProvider =
    Provider<FichaNotifier>::autoDispose(QStringLiteral("fichasProvider"), [](Ref &ref) {
        auto storage = makeKeyValueStorage(ref);
        auto repository = std::make_shared<FichaRepositoryImpl>(ref.read(portalConfigProvider)->portalBaseUrl,
                                                                ref.read(fileDialogsProvider), storage);
        auto notifier = std::make_shared<FichaNotifier>(repository, storage);
        // Has to follow the holder's creation, because the monitor that the repository reports to
        // belongs to the holder.
        watchTransfers(ref, *repository, notifier->transfer());
        return notifier;
    });
