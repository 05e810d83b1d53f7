@echo off
rem Starts the Sko-Ri-V Wall on Windows for one caller, in the directory this script lies in:
rem the door directory, with skoriv.exe, skoriv.cfg, the walls and the door's logs.
rem
rem   skoriv.bat NODE DROPFILE [door options]
rem
rem NODE is the node number, DROPFILE the drop file the board wrote (DOOR32.SYS) or the node
rem directory it lies in. Further arguments go to the door, e.g. --no-telnet for a board that
rem decodes telnet itself, or -H HANDLE for a socket the board names on the command line.
setlocal
if "%~2"=="" (
    echo usage: skoriv.bat NODE DROPFILE [door options] 1>&2
    exit /b 64
)
set "node=%~1"
set "drop=%~2"
rem A directory named with its last backslash would end in \" on the door's command line, which
rem the door would read as a quote: the backslash goes.
if "%drop:~-1%"=="\" set "drop=%drop:~0,-1%"
set "here=%~dp0"
set "here=%here:~0,-1%"
cd /d "%here%"
set rest=
:more
shift
if "%~2"=="" goto run
set rest=%rest% %2
goto more
:run
"%here%\skoriv.exe" -N %node% -D "%drop%" -W "%here%"%rest%
exit /b %errorlevel%
