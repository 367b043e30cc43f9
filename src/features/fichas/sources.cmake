# Home page, sheets, images, flyers and invoices.
target_sources(tezo_core PRIVATE
  features/fichas/domain/entities/flyer.h
  features/fichas/infrastructure/mappers/flyer_mapper.h features/fichas/infrastructure/mappers/flyer_mapper.cpp
)
list(APPEND TEZO_QML_FILES
)
