# The engine stands below the plug-in: no file under engine/ may include the
# processor's, the editor's, the controls' or the resources' headers, nor a tool's.
file(GLOB_RECURSE sources "${ROOT}/engine/*.h" "${ROOT}/engine/*.cpp")
set(offending "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines
         REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*(processor|editor|controls|resources|tools|bench|tests)/")
    foreach(line IN LISTS lines)
        file(RELATIVE_PATH name "${ROOT}" "${source}")
        string(APPEND offending "\n  ${name}: ${line}")
    endforeach()
endforeach()
if(offending)
    message(FATAL_ERROR "engine/ includes code above it:${offending}")
endif()
