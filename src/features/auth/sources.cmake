# The session and the login page.
target_sources(tezo_features PRIVATE
  features/auth/domain/entitites/user.h features/auth/domain/auth_datasource.h features/auth/domain/auth_repository.h
  features/auth/infrastructure/errors/auth_errors.h
  features/auth/infrastructure/mappers/user_mapper.h features/auth/infrastructure/mappers/user_mapper.cpp
  features/auth/infrastructure/datasources/auth_datasource_impl.h features/auth/infrastructure/datasources/auth_datasource_impl.cpp
  features/auth/infrastructure/repositories/auth_repository_impl.h
  features/auth/presentation/providers/auth_provider.h features/auth/presentation/providers/auth_provider.cpp
  features/auth/presentation/providers/login_form_provider.h features/auth/presentation/providers/login_form_provider.cpp
)
list(APPEND TEZO_QML_FILES
  features/auth/presentation/screens/LoginScreen.qml
)
