# Makes one form of the extension: its extension.js, the form's template around
# the shared body, and its metadata.json with the shell versions of that form.
# cmake -DBODY=... -DTEMPLATE=... -DMETADATA=... -DVERSIONS=43,44 -DOUT=<folder> -P generate.cmake
file(READ ${BODY} POINTER_SERVICE)
string(REPLACE "," ";" versions "${VERSIONS}")
list(TRANSFORM versions PREPEND "\"")
list(TRANSFORM versions APPEND "\"")
list(JOIN versions ", " SHELL_VERSIONS)
configure_file(${TEMPLATE} ${OUT}/extension.js @ONLY)
configure_file(${METADATA} ${OUT}/metadata.json @ONLY)
