# The module's resources, one source for the Windows resource script and for the data the
# other platforms carry. All in language 0x0409 (U.S. English).
set(QWS_RES_LANGUAGE 0x0409)
# The legacy module's own version, which hosts read from its resources. It stays 1.0.0.1
# whatever the project's version (project() in CMakeLists.txt, for the numeric library and
# the command): the module's contents do not change.
set(QWS_RES_VERSION 1 0 0 1)
set(QWS_RES_FILE_VERSION ${QWS_RES_VERSION})
set(QWS_RES_PRODUCT_VERSION ${QWS_RES_VERSION})
list(JOIN QWS_RES_VERSION ", " qws_res_version_text)
set(QWS_RES_FILE_OS 0x4)           # 32-bit Windows
set(QWS_RES_FILE_TYPE 0x2)         # dynamic-link library
set(QWS_RES_FILE_FLAGS_MASK 0x3F)
set(QWS_RES_FILE_FLAGS 0x0)
set(QWS_RES_VERSION_BLOCK 040904B0)
set(QWS_RES_TRANSLATION 0x409 1200)

# The version strings, in this order; a key without a value is carried as an empty string.
set(QWS_RES_VERSION_KEYS
  CompanyName FileDescription FileVersion InternalName LegalTrademarks OriginalFilename
  ProductName ProductVersion OLESelfRegister)
set(QWS_RES_VS_CompanyName "")
set(QWS_RES_VS_FileDescription "QuelvarWindSpeed DLL")
set(QWS_RES_VS_FileVersion "${qws_res_version_text}")
set(QWS_RES_VS_InternalName "QuelvarWindSpeed")
set(QWS_RES_VS_LegalTrademarks "")
set(QWS_RES_VS_OriginalFilename "QuelvarWindSpeed.DLL")
set(QWS_RES_VS_ProductName "QuelvarWindSpeed Dynamic Link Library")
set(QWS_RES_VS_ProductVersion "${qws_res_version_text}")
set(QWS_RES_VS_OLESelfRegister "")

# The string table.
set(QWS_RES_STRING_IDS 101)
set(QWS_RES_STRING_101 "Windows sockets initialization failed.")

# The type library: resource "TYPELIB" 1, built from QuelvarWindSpeed.idl.
set(QWS_RES_TYPELIB_ID 1)
