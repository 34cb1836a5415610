# Compiles the committed PNGs under resources/ into the plug-in: a build step turns
# them into byte arrays (EmbedPngs.cmake) whenever one of them changes.

file(GLOB VANTREL_RESOURCE_PNGS CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.png")
set(VANTREL_RESOURCE_TABLES "${CMAKE_CURRENT_BINARY_DIR}/generated/EmbeddedResourceData.cpp")

add_custom_command(
    OUTPUT "${VANTREL_RESOURCE_TABLES}"
    COMMAND "${CMAKE_COMMAND}"
        "-DINPUT_DIR=${CMAKE_CURRENT_LIST_DIR}"
        "-DOUTPUT=${VANTREL_RESOURCE_TABLES}"
        -P "${CMAKE_CURRENT_LIST_DIR}/EmbedPngs.cmake"
    DEPENDS ${VANTREL_RESOURCE_PNGS} "${CMAKE_CURRENT_LIST_DIR}/EmbedPngs.cmake"
    COMMENT "Embedding the interface images"
    VERBATIM)

target_sources(Vantrel PRIVATE "${VANTREL_RESOURCE_TABLES}")
