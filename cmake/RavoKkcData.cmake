# libkkc-data's word trigram model (ARPA) of general Japanese text, which
# scripts/setup unpacks from Debian's source package into the cache folder; the
# Japanese dictionary takes its word prices from the model's unigrams.
# RAVO_KKC_DATA_COPYRIGHT is the source package's copyright file (GPL-3+), for
# the notices.
if(DEFINED ENV{RAVO_CACHE_DIR})
  set(ravo_kkc_cache_dir "$ENV{RAVO_CACHE_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(ravo_kkc_cache_dir "$ENV{XDG_CACHE_HOME}/ravo")
else()
  set(ravo_kkc_cache_dir "$ENV{HOME}/.cache/ravo")
endif()
set(RAVO_KKC_DATA_DIR "${ravo_kkc_cache_dir}/libkkc-data-0.2.7" CACHE PATH "The libkkc-data source scripts/setup unpacks")
set(RAVO_KKC_MODEL "${RAVO_KKC_DATA_DIR}/data/models/text3/data.arpa")
set(RAVO_KKC_DATA_COPYRIGHT "${RAVO_KKC_DATA_DIR}/debian/copyright")
if(NOT EXISTS "${RAVO_KKC_MODEL}" OR NOT EXISTS "${RAVO_KKC_DATA_COPYRIGHT}")
  message(WARNING "libkkc-data is not at ${RAVO_KKC_DATA_DIR} (run scripts/setup): the Japanese dictionary is built without its word model")
  set(RAVO_KKC_MODEL "")
  set(RAVO_KKC_DATA_COPYRIGHT "")
endif()
