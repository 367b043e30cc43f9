# Uploads of sheets, images and flyers, and the flyer administration.
target_sources(tezo_features PRIVATE
  features/carga/domain/datasources/carga_datasource.h features/carga/domain/repositories/carga_repository.h
  features/carga/infrastructure/datasources/carga_datasource_impl.h features/carga/infrastructure/datasources/carga_datasource_impl.cpp
  features/carga/infrastructure/repositories/carga_repository_impl.h
  features/carga/presentation/providers/upload_failure_text.h features/carga/presentation/providers/upload_failure_text.cpp
  features/carga/presentation/providers/carga_provider.h features/carga/presentation/providers/carga_provider.cpp
  features/carga/presentation/providers/carga_img_provider.h features/carga/presentation/providers/carga_img_provider.cpp
  features/carga/presentation/providers/carga_form_provider.h features/carga/presentation/providers/carga_form_provider.cpp
  features/carga/presentation/providers/carga_img_form_provider.h features/carga/presentation/providers/carga_img_form_provider.cpp
  features/carga/presentation/providers/carga_fly_provider.h features/carga/presentation/providers/carga_fly_provider.cpp
  features/carga/presentation/providers/carga_fly_form_provider.h features/carga/presentation/providers/carga_fly_form_provider.cpp
)
list(APPEND TEZO_QML_FILES
  features/carga/presentation/widgets/CargaView.qml
  features/carga/presentation/screens/CargaScreen.qml
  features/carga/presentation/screens/CargaImgScreen.qml
  features/carga/presentation/screens/CargaFlyScreen.qml
)
