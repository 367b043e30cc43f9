# The document viewer: a sheet, picture, flyer or invoice fetched and shown inside the client.
target_sources(tezo_features PRIVATE
  features/viewer/domain/viewer_repository.h
  features/viewer/infrastructure/document_inspector.h features/viewer/infrastructure/document_inspector.cpp
  features/viewer/infrastructure/viewer_repository_impl.h features/viewer/infrastructure/viewer_repository_impl.cpp
  features/viewer/presentation/providers/viewer_provider.h features/viewer/presentation/providers/viewer_provider.cpp
)
target_link_libraries(tezo_features PRIVATE Qt6::Pdf)
# The pages are drawn for Qt Quick: part of the screens' module.
list(APPEND TEZO_QML_SOURCES
  features/viewer/presentation/widgets/pdf_pages.h features/viewer/presentation/widgets/pdf_pages.cpp
)
list(APPEND TEZO_QML_FILES
  features/viewer/presentation/screens/ViewerScreen.qml
)
