# llama.cpp, built CPU-only as static libraries from the clone that
# scripts/setup leaves in the cache folder; nothing of it enters the source tree.
# Only the llama library (and the ggml libraries under it) is built: no tools,
# examples, server or tests. Imported as the target llama::llama.
include(ExternalProject)

if(DEFINED ENV{RAVO_CACHE_DIR})
  set(ravo_cache_dir "$ENV{RAVO_CACHE_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(ravo_cache_dir "$ENV{XDG_CACHE_HOME}/ravo")
else()
  set(ravo_cache_dir "$ENV{HOME}/.cache/ravo")
endif()
set(RAVO_LLAMA_SOURCE_DIR "${ravo_cache_dir}/llama.cpp-v0.4.0" CACHE PATH "The llama.cpp clone scripts/setup makes")
set(RAVO_LLAMA_JOBS 4 CACHE STRING "Parallel jobs of the llama.cpp build")
if(NOT EXISTS "${RAVO_LLAMA_SOURCE_DIR}/include/llama.h")
  message(FATAL_ERROR "llama.cpp is not at ${RAVO_LLAMA_SOURCE_DIR}: run scripts/setup")
endif()

set(llama_binary_dir "${CMAKE_BINARY_DIR}/_deps/llama.cpp")
set(llama_libraries
  "${llama_binary_dir}/src/libllama.a"
  "${llama_binary_dir}/ggml/src/libggml.a"
  "${llama_binary_dir}/ggml/src/libggml-cpu.a"
  "${llama_binary_dir}/ggml/src/libggml-base.a")

set(llama_launchers "")
if(CMAKE_C_COMPILER_LAUNCHER)
  list(APPEND llama_launchers "-DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}")
endif()
if(CMAKE_CXX_COMPILER_LAUNCHER)
  list(APPEND llama_launchers "-DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}")
endif()

ExternalProject_Add(llama_cpp_build
  SOURCE_DIR "${RAVO_LLAMA_SOURCE_DIR}"
  BINARY_DIR "${llama_binary_dir}"
  CMAKE_ARGS
    -G Ninja
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    -DBUILD_SHARED_LIBS=OFF
    -DLLAMA_BUILD_COMMON=OFF -DLLAMA_BUILD_TESTS=OFF -DLLAMA_BUILD_TOOLS=OFF
    -DLLAMA_BUILD_EXAMPLES=OFF -DLLAMA_BUILD_SERVER=OFF -DLLAMA_BUILD_APP=OFF
    -DLLAMA_OPENSSL=OFF -DLLAMA_BUILD_IS_DEV=OFF
    -DGGML_OPENMP=OFF -DGGML_CCACHE=OFF -DGGML_NATIVE=OFF -DGGML_AVX2=ON -DGGML_FMA=ON -DGGML_F16C=ON
    ${llama_launchers}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target llama --parallel ${RAVO_LLAMA_JOBS}
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${llama_libraries}
  UPDATE_DISCONNECTED ON
  STEP_TARGETS build)

add_library(llama_cpp_libraries INTERFACE)
add_dependencies(llama_cpp_libraries llama_cpp_build)
target_include_directories(llama_cpp_libraries SYSTEM INTERFACE
  "${RAVO_LLAMA_SOURCE_DIR}/include" "${RAVO_LLAMA_SOURCE_DIR}/ggml/include")
target_link_libraries(llama_cpp_libraries INTERFACE ${llama_libraries} Threads::Threads m dl)
add_library(llama::llama ALIAS llama_cpp_libraries)
