# Every outside library, found once and offered under one target name (qmr::<name>
# where the package itself exports none). All come from Debian's packages; see
# scripts/install-deps.sh.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(SDL2 REQUIRED CONFIG)
find_package(Freetype REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Vulkan REQUIRED)
find_package(asmjit REQUIRED CONFIG)
find_package(pugixml REQUIRED)

pkg_check_modules(QMR_ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(QMR_XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(QMR_MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(QMR_SPIRV_CROSS REQUIRED IMPORTED_TARGET spirv-cross-c-shared)
add_library(qmr::zstd ALIAS PkgConfig::QMR_ZSTD)
add_library(qmr::xxhash ALIAS PkgConfig::QMR_XXHASH)
add_library(qmr::minizip ALIAS PkgConfig::QMR_MINIZIP)
add_library(qmr::spirv_cross ALIAS PkgConfig::QMR_SPIRV_CROSS) # the shader build's Metal step only

# Header-only packages.
add_library(qmr_stb INTERFACE)
target_include_directories(qmr_stb SYSTEM INTERFACE /usr/include/stb)
add_library(qmr::stb ALIAS qmr_stb)

add_library(qmr_concurrentqueue INTERFACE)
target_include_directories(qmr_concurrentqueue SYSTEM INTERFACE /usr/include/concurrentqueue)
add_library(qmr::concurrentqueue ALIAS qmr_concurrentqueue)

find_path(QMR_SPIRV_HEADERS_DIR spirv/unified1/spirv.hpp REQUIRED)
add_library(qmr_spirv_headers INTERFACE)
target_include_directories(qmr_spirv_headers SYSTEM INTERFACE ${QMR_SPIRV_HEADERS_DIR})
add_library(qmr::spirv_headers ALIAS qmr_spirv_headers)

# volk ships as one source file next to its header; it loads the Vulkan loader at
# run time, so nothing links libvulkan directly.
find_file(QMR_VOLK_SOURCE volk.c PATHS /usr/include REQUIRED NO_DEFAULT_PATH)
add_library(qmr_volk STATIC ${QMR_VOLK_SOURCE})
target_compile_definitions(qmr_volk PUBLIC VK_NO_PROTOTYPES)
target_link_libraries(qmr_volk PUBLIC Vulkan::Headers ${CMAKE_DL_LIBS})
set_target_properties(qmr_volk PROPERTIES C_VISIBILITY_PRESET default)
target_compile_options(qmr_volk PRIVATE -w)
add_library(qmr::volk ALIAS qmr_volk)

# Dear ImGui 1.86 with its SDL2 and Vulkan back ends, which the package ships as
# sources among its examples.
pkg_check_modules(QMR_IMGUI REQUIRED IMPORTED_TARGET imgui)
add_library(qmr::imgui ALIAS PkgConfig::QMR_IMGUI)

if(QMR_BUILD_TESTS OR QMR_BUILD_BENCHMARKS)
  find_package(GTest REQUIRED) # the benchmarks share the tests' fixtures
endif()
if(QMR_BUILD_TESTS)
  # Oracles used only by tests.
  pkg_check_modules(QMR_CAPSTONE IMPORTED_TARGET capstone)
  pkg_check_modules(QMR_UNICORN IMPORTED_TARGET unicorn)
  if(QMR_CAPSTONE_FOUND)
    add_library(qmr::capstone ALIAS PkgConfig::QMR_CAPSTONE)
  endif()
  if(QMR_UNICORN_FOUND)
    add_library(qmr::unicorn ALIAS PkgConfig::QMR_UNICORN)
  endif()
  find_program(QMR_MIPS_CC mips-linux-gnu-gcc)
endif()

if(QMR_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  # A run-time shader compiler, only to compare the raster specialisation with.
  pkg_check_modules(QMR_SHADERC IMPORTED_TARGET shaderc_combined)
  # Debian's combined archive leaves out glslang and SPIRV-Tools: link their archives
  # after it, in dependency order.
  set(shaderc_parts SPIRV glslang MachineIndependent OSDependent GenericCodeGen OGLCompiler
      glslang-default-resource-limits SPIRV-Tools-opt SPIRV-Tools)
  set(shaderc_libraries "")
  foreach(part IN LISTS shaderc_parts)
    find_library(QMR_SHADERC_PART_${part} ${part})
    if(NOT QMR_SHADERC_PART_${part})
      set(QMR_SHADERC_FOUND FALSE)
    endif()
    list(APPEND shaderc_libraries ${QMR_SHADERC_PART_${part}})
  endforeach()
  if(QMR_SHADERC_FOUND)
    add_library(qmr_shaderc INTERFACE)
    target_link_libraries(qmr_shaderc INTERFACE PkgConfig::QMR_SHADERC ${shaderc_libraries} Threads::Threads)
    add_library(qmr::shaderc ALIAS qmr_shaderc)
  endif()
endif()
