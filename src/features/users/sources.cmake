# User administration: the users list, the create-user form and the edit-user form.
target_sources(tezo_features PRIVATE
  features/users/domain/entities/user.h
  features/users/domain/datasources/user_datasource.h features/users/domain/repositories/user_repository.h
  features/users/infrastructure/errors/users_errors.h
  features/users/infrastructure/mappers/user_mapper.h features/users/infrastructure/mappers/user_mapper.cpp
  features/users/infrastructure/datasources/user_datasource_impl.h features/users/infrastructure/datasources/user_datasource_impl.cpp
  features/users/infrastructure/repositories/user_repository_impl.h
  features/users/presentation/providers/users_repository_provider.h features/users/presentation/providers/users_repository_provider.cpp
  features/users/presentation/providers/users_provider.h features/users/presentation/providers/users_provider.cpp
  features/users/presentation/providers/create_user_provider.h features/users/presentation/providers/create_user_provider.cpp
  features/users/presentation/providers/create_user_form_provider.h features/users/presentation/providers/create_user_form_provider.cpp
  features/users/presentation/providers/user_provider.h features/users/presentation/providers/user_provider.cpp
  features/users/presentation/providers/update_user_form_provider.h features/users/presentation/providers/update_user_form_provider.cpp
)
list(APPEND TEZO_QML_FILES
  features/users/presentation/widgets/UsersTonalButton.qml
  features/users/presentation/screens/UsersScreen.qml
  features/users/presentation/screens/CreateUserScreen.qml
  features/users/presentation/screens/UpdateUserScreen.qml
)
