# The fonts the UI documents use, placed in the build's assets folder at build time:
# Lato from Debian's fonts-lato under the file names the UI loads, DejaVu Sans
# (fonts-dejavu-core) as the fallback face, and the prompt font built with
# fontTools (python3-fonttools) from the outlines in promptfont/glyphs.txt, its
# labels set in Lato Bold.
# No font file is kept in the repository. A missing package leaves its fonts out
# with a warning; the UI then logs the missing files at start. A test build stops
# instead: its font and binding-picture tests would skip rather than check anything.
#
# Defines the target `ui_fonts` (part of the default build) and the variable
# QMR_UI_ASSET_DIR, the folder the fonts go to.

set(QMR_UI_ASSET_DIR ${CMAKE_BINARY_DIR}/assets CACHE INTERNAL "The build's assets folder")
set(_font_dir ${CMAKE_CURRENT_LIST_DIR})
set(_font_outputs "")
if(QMR_BUILD_TESTS)
  set(_font_missing FATAL_ERROR)
else()
  set(_font_missing WARNING)
endif()

# qmr_ui_font(<installed file name> <search folder suffixes> <file name in assets>)
function(qmr_ui_font file suffixes asset_name)
  string(MAKE_C_IDENTIFIER "QMR_FONT_${file}" var)
  find_file(${var} ${file} PATHS /usr/share/fonts /usr/local/share/fonts PATH_SUFFIXES ${suffixes}
            NO_DEFAULT_PATH)
  if(NOT ${var})
    message(${_font_missing} "UI font ${file} not found (install the font package); it is left out of the assets")
    return()
  endif()
  set(out ${QMR_UI_ASSET_DIR}/${asset_name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${${var}} ${out}
    DEPENDS ${${var}}
    COMMENT "Copying UI font ${asset_name}" VERBATIM)
  set(_font_outputs ${_font_outputs} ${out} PARENT_SCOPE)
endfunction()

qmr_ui_font(Lato-Regular.ttf "truetype/lato" LatoLatin-Regular.ttf)
qmr_ui_font(Lato-Italic.ttf "truetype/lato" LatoLatin-Italic.ttf)
qmr_ui_font(Lato-Bold.ttf "truetype/lato" LatoLatin-Bold.ttf)
qmr_ui_font(Lato-BoldItalic.ttf "truetype/lato" LatoLatin-BoldItalic.ttf)
# No monochrome emoji font is packaged; DejaVu Sans covers the symbols instead.
qmr_ui_font(DejaVuSans.ttf "truetype/dejavu" NotoEmoji-Regular.ttf)

# A Python that has fontTools: the system's first, then whatever the PATH offers.
if(NOT QMR_FONTTOOLS_PYTHON)
  find_program(_system_python python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(_path_python python3)
  foreach(candidate IN ITEMS ${_system_python} ${_path_python})
    execute_process(COMMAND ${candidate} -c "import fontTools.fontBuilder"
                    RESULT_VARIABLE _fonttools_missing OUTPUT_QUIET ERROR_QUIET)
    if(_fonttools_missing EQUAL 0)
      set(QMR_FONTTOOLS_PYTHON ${candidate} CACHE FILEPATH "Python with fontTools, for the prompt font")
      break()
    endif()
  endforeach()
endif()
if(NOT QMR_FONT_Lato_Bold_ttf)
  message(${_font_missing} "No Lato Bold (fonts-lato) for the prompt font's labels: the prompt font is not built")
elseif(QMR_FONTTOOLS_PYTHON)
  set(_prompt_font ${QMR_UI_ASSET_DIR}/promptfont/promptfont.ttf)
  add_custom_command(OUTPUT ${_prompt_font}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QMR_UI_ASSET_DIR}/promptfont
    COMMAND ${QMR_FONTTOOLS_PYTHON} ${_font_dir}/promptfont/build_promptfont.py
            ${_font_dir}/promptfont/glyphs.txt ${QMR_FONT_Lato_Bold_ttf} ${_prompt_font}
    DEPENDS ${_font_dir}/promptfont/build_promptfont.py ${_font_dir}/promptfont/glyphs.txt
            ${QMR_FONT_Lato_Bold_ttf}
    COMMENT "Building the prompt font" VERBATIM)
  list(APPEND _font_outputs ${_prompt_font})
else()
  message(${_font_missing} "No Python with fontTools (python3-fonttools): the prompt font is not built")
endif()

add_custom_target(ui_fonts ALL DEPENDS ${_font_outputs})
