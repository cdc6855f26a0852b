# python.cmake -- finds the two interpreters the extension modules are built
# for.  Included by binding/CMakeLists.txt, which builds the modules, by
# python/CMakeLists.txt, and by python/tests/legacy/CMakeLists.txt, which
# runs the modules' tests; all must agree on which interpreters are there.
#
# Python 3 is the interpreter named by OI_PYTHON3 (Debian's, which is not
# necessarily the first python3 on PATH).  Python 2.7 is looked for, in this
# order, as the PYTHON2 setting (a CMake variable or an environment
# variable: an interpreter, or a prefix holding bin/python2.7), then the
# prefix that `pyenv prefix 2.7.18` names, then the prefix that
# `python2.7-config` on PATH reports.
#
# Leaves in the caller's scope: OI_PYTHON3_FOUND, OI_PYTHON2_FOUND, the
# imported targets Python3::Module / Python2::Module, Python3_EXECUTABLE /
# Python2_EXECUTABLE, and OI_PYTHON2_WHY (why Python 2 is missing).
# A macro, so that the imported targets belong to the including directory.

set(OI_PYTHON3 "/usr/bin/python3" CACHE FILEPATH
    "Python 3 interpreter to build the extension modules for")
set(PYTHON2 "" CACHE STRING
    "Python 2.7 interpreter, or its prefix (default: pyenv, python2.7-config)")

macro(oi_find_python2_interpreter result)
  set(${result} "")
  set(_oi_py2 "${PYTHON2}")
  if(NOT _oi_py2 AND DEFINED ENV{PYTHON2})
    set(_oi_py2 "$ENV{PYTHON2}")
  endif()
  if(_oi_py2)
    if(IS_DIRECTORY "${_oi_py2}")
      set(_oi_py2 "${_oi_py2}/bin/python2.7")
    endif()
    set(OI_PYTHON2_WHY "PYTHON2=${_oi_py2} is no Python 2.7 interpreter")
  else()
    set(_oi_prefix "")
    # pyenv may be installed without being on PATH (a non-login shell).
    find_program(OI_PYENV pyenv HINTS "$ENV{PYENV_ROOT}/bin" "$ENV{HOME}/.pyenv/bin")
    mark_as_advanced(OI_PYENV)
    if(OI_PYENV)
      execute_process(COMMAND ${OI_PYENV} prefix 2.7.18
                      OUTPUT_VARIABLE _oi_prefix ERROR_QUIET
                      OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _oi_rc)
      if(NOT _oi_rc EQUAL 0)
        set(_oi_prefix "")
      endif()
    endif()
    if(NOT _oi_prefix)
      find_program(OI_PYTHON2_CONFIG python2.7-config)
      mark_as_advanced(OI_PYTHON2_CONFIG)
      if(OI_PYTHON2_CONFIG)
        execute_process(COMMAND ${OI_PYTHON2_CONFIG} --prefix
                        OUTPUT_VARIABLE _oi_prefix ERROR_QUIET
                        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _oi_rc)
        if(NOT _oi_rc EQUAL 0)
          set(_oi_prefix "")
        endif()
      endif()
    endif()
    if(_oi_prefix)
      set(_oi_py2 "${_oi_prefix}/bin/python2.7")
      set(OI_PYTHON2_WHY "${_oi_py2} is no Python 2.7 interpreter")
    else()
      set(OI_PYTHON2_WHY "no PYTHON2 setting, no pyenv 2.7.18 and no python2.7-config on PATH")
    endif()
  endif()
  if(_oi_py2 AND EXISTS "${_oi_py2}")
    execute_process(COMMAND "${_oi_py2}" -c
                      "import sys; sys.stdout.write('%d.%d' % sys.version_info[:2])"
                    OUTPUT_VARIABLE _oi_version ERROR_QUIET RESULT_VARIABLE _oi_rc)
    if(_oi_rc EQUAL 0 AND _oi_version STREQUAL "2.7")
      set(${result} "${_oi_py2}")
    endif()
  endif()
endmacro()

macro(oi_find_pythons)
  set(OI_PYTHON3_FOUND FALSE)
  set(OI_PYTHON2_FOUND FALSE)

  set(Python3_EXECUTABLE "${OI_PYTHON3}")
  find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
  if(Python3_FOUND AND TARGET Python3::Module)
    set(OI_PYTHON3_FOUND TRUE)
  endif()

  oi_find_python2_interpreter(_oi_python2)
  if(_oi_python2)
    set(Python2_EXECUTABLE "${_oi_python2}")
    find_package(Python2 2.7 COMPONENTS Interpreter Development.Module QUIET)
    if(Python2_FOUND AND TARGET Python2::Module)
      set(OI_PYTHON2_FOUND TRUE)
    else()
      set(OI_PYTHON2_WHY "no Python 2.7 development files for ${_oi_python2}")
    endif()
  endif()
endmacro()

# Where an interpreter looks for modules, relative to its installation
# prefix (lib/python3.11/dist-packages on Debian, lib/python2.7/site-packages
# for a plain build), asked of the interpreter itself.
function(oi_python_site_dir interpreter result)
  execute_process(COMMAND "${interpreter}" -c
    "import os, sys, sysconfig; sys.stdout.write(os.path.relpath(sysconfig.get_path('platlib'), sysconfig.get_path('data')))"
    OUTPUT_VARIABLE dir RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 OR dir STREQUAL "" OR dir MATCHES "^\\.\\.")
    message(FATAL_ERROR "cannot tell where ${interpreter} finds its modules")
  endif()
  set(${result} "${dir}" PARENT_SCOPE)
endfunction()

# Where the modules of an interpreter are installed: the cache variable var
# (documented as doc), by default the interpreter's own folder under the
# prefix; an absolute value is taken as it is.  Leaves the folder (as set:
# relative to the prefix, or absolute) in out_site, and the path from its
# sub-folder sub ("" for itself) to the library folder, for RPATHs that
# find the installed library wherever the prefix is, in out_to_lib.
function(oi_python_install_dir interpreter var doc sub out_site out_to_lib)
  oi_python_site_dir(${interpreter} default_site)
  set(${var} "${default_site}" CACHE PATH "${doc}")
  set(site "${${var}}")
  if(IS_ABSOLUTE "${site}")
    set(site_full "${site}")
  else()
    set(site_full "${CMAKE_INSTALL_PREFIX}/${site}")
  endif()
  file(RELATIVE_PATH to_lib "${site_full}${sub}" "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(${out_site} "${site}" PARENT_SCOPE)
  set(${out_to_lib} "${to_lib}" PARENT_SCOPE)
endfunction()
