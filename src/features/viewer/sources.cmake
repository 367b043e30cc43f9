# The document viewer: a sheet, picture, flyer or invoice fetched and shown inside the client.
target_sources(tezo_features PRIVATE
  features/viewer/domain/viewer_repository.h
  features/viewer/infrastructure/document_inspector.h features/viewer/infrastructure/document_inspector.cpp
  features/viewer/infrastructure/document_inspector_task.cpp
  features/viewer/infrastructure/pdf_protocol.h features/viewer/infrastructure/pdf_protocol.cpp
  features/viewer/infrastructure/pdf_workers.h features/viewer/infrastructure/pdf_workers.cpp
  features/viewer/infrastructure/viewer_repository_impl.h features/viewer/infrastructure/viewer_repository_impl.cpp
  features/viewer/presentation/providers/viewer_provider.h features/viewer/presentation/providers/viewer_provider.cpp
)
# The pages are drawn for Qt Quick: part of the screens' module.
list(APPEND TEZO_QML_SOURCES
  features/viewer/presentation/widgets/pdf_pages.h features/viewer/presentation/widgets/pdf_pages.cpp
  features/viewer/presentation/widgets/pdf_highlights.h features/viewer/presentation/widgets/pdf_highlights.cpp
)
# A text as rows of a list, for the text view.
list(APPEND TEZO_QML_SOURCES
  features/viewer/presentation/widgets/text_lines.h features/viewer/presentation/widgets/text_lines.cpp
)
list(APPEND TEZO_QML_FILES
  features/viewer/presentation/screens/ViewerScreen.qml
)
list(APPEND TEZO_QML_FILES
  features/viewer/presentation/widgets/TextDocument.qml
)

# Everything the PDF library does happens in tezo-pdf-worker, a process of its own (see
# pdf_workers.h); the client itself does not link the library.
include(GNUInstallDirs)
# Where it is installed, from the folder of the installed client.
set(TEZO_PDF_WORKER_FROM_BIN ${CMAKE_INSTALL_LIBEXECDIR}/clientes-tezo/tezo-pdf-worker)
target_compile_definitions(tezo_features PRIVATE TEZO_PDF_WORKER_FROM_BIN="${TEZO_PDF_WORKER_FROM_BIN}")
# The worker's own work, apart from its program so that a fuzzer drives it without a process.
add_library(tezo_pdf_worker STATIC
  features/viewer/worker/pdf_worker.h features/viewer/worker/pdf_worker.cpp
  features/viewer/infrastructure/pdf_protocol.h features/viewer/infrastructure/pdf_protocol.cpp)
target_include_directories(tezo_pdf_worker PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tezo_pdf_worker PUBLIC Qt6::Core Qt6::Gui Qt6::Pdf)
add_executable(tezo-pdf-worker features/viewer/worker/pdf_worker_main.cpp)
target_link_libraries(tezo-pdf-worker PRIVATE tezo_pdf_worker)
install(TARGETS tezo-pdf-worker RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/clientes-tezo)
