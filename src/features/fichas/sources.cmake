# Home page, sheets, images, flyers and invoices.
target_sources(tezo_features PRIVATE
  features/fichas/domain/entities/doc.h features/fichas/domain/entities/image.h
  features/fichas/domain/entities/flyer.h features/fichas/domain/entities/factura.h
  features/fichas/domain/datasources/docs_datasource.h features/fichas/domain/repositories/doc_repository.h
  features/fichas/domain/factura_date.h features/fichas/domain/factura_date.cpp
  features/fichas/infrastructure/mappers/doc_mapper.h features/fichas/infrastructure/mappers/doc_mapper.cpp
  features/fichas/infrastructure/mappers/image_mapper.h features/fichas/infrastructure/mappers/image_mapper.cpp
  features/fichas/infrastructure/mappers/flyer_mapper.h features/fichas/infrastructure/mappers/flyer_mapper.cpp
  features/fichas/infrastructure/mappers/factura_mapper.h features/fichas/infrastructure/mappers/factura_mapper.cpp
  features/fichas/infrastructure/datasources/doc_datasource_impl.h features/fichas/infrastructure/datasources/doc_datasource_impl.cpp
  features/fichas/infrastructure/datasources/document_paths.h
  features/fichas/infrastructure/repositories/doc_repository_impl.h
  features/fichas/presentation/providers/document_search.h
  features/fichas/presentation/providers/batch_messages.h features/fichas/presentation/providers/batch_messages.cpp
  features/fichas/presentation/providers/docs_provider.h features/fichas/presentation/providers/docs_provider.cpp
  features/fichas/presentation/providers/images_provider.h features/fichas/presentation/providers/images_provider.cpp
  features/fichas/presentation/providers/busqueda_form_provider.h features/fichas/presentation/providers/busqueda_form_provider.cpp
  features/fichas/presentation/providers/busqueda_imagen_form_provider.h features/fichas/presentation/providers/busqueda_imagen_form_provider.cpp
  features/fichas/presentation/providers/facturas_provider.h features/fichas/presentation/providers/facturas_provider.cpp
  features/fichas/presentation/providers/facturas_form_provider.h features/fichas/presentation/providers/facturas_form_provider.cpp
  features/fichas/presentation/providers/flyers_provider.h features/fichas/presentation/providers/flyers_provider.cpp
)
list(APPEND TEZO_QML_FILES
  features/fichas/presentation/widgets/DocumentSearch.qml
  features/fichas/presentation/screens/DocsScreen.qml
  features/fichas/presentation/screens/DownloadFichasScreen.qml
  features/fichas/presentation/screens/DownloadImagesScreen.qml
  features/fichas/presentation/screens/DownloadFlyersScreen.qml
  features/fichas/presentation/screens/FacturasScreen.qml
)
