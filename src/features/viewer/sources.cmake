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

# Opens each PDF before the viewer does, in a process of its own (see document_inspector.cpp).
include(GNUInstallDirs)
# Where it is installed, from the folder of the installed client.
set(TEZO_PDF_CHECK_FROM_BIN ${CMAKE_INSTALL_LIBEXECDIR}/clientes-tezo/tezo-pdf-check)
target_compile_definitions(tezo_features PRIVATE TEZO_PDF_CHECK_FROM_BIN="${TEZO_PDF_CHECK_FROM_BIN}")
add_executable(tezo-pdf-check features/viewer/infrastructure/pdf_check_main.cpp
  features/viewer/infrastructure/document_inspector.h features/viewer/infrastructure/document_inspector.cpp)
target_include_directories(tezo-pdf-check PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(tezo-pdf-check PRIVATE TEZO_PDF_CHECK_FROM_BIN="${TEZO_PDF_CHECK_FROM_BIN}")
target_link_libraries(tezo-pdf-check PRIVATE Qt6::Core Qt6::Gui Qt6::Pdf)
install(TARGETS tezo-pdf-check RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/clientes-tezo)
