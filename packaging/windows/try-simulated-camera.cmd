@echo off
rem Tries quelt-fwupgrade.exe on the simulated camera of the simulator folder:
rem lists the ports, reads the camera and writes the sample image into it.
rem Needs no camera and leaves the registry alone.
setlocal
cd /d "%~dp0"
set simulator=%~dp0simulator
set status=0

echo ^> quelt-fwupgrade.exe --clserial-path simulator ports
quelt-fwupgrade.exe --clserial-path "%simulator%" ports
if errorlevel 1 goto failed
echo.
echo ^> quelt-fwupgrade.exe --clserial-path simulator check
quelt-fwupgrade.exe --clserial-path "%simulator%" check
if errorlevel 1 goto failed
echo.
echo ^> quelt-fwupgrade.exe --clserial-path simulator update QBT2048CL-sample.bin
quelt-fwupgrade.exe --clserial-path "%simulator%" update "QBT2048CL-sample.bin"
if errorlevel 1 goto failed
echo.
echo The simulated camera took the sample image: done
goto end

:failed
set status=%errorlevel%
echo.
echo The simulated camera was not updated: failed (exit status %status%, see LorvexQueltFirmwareUpgrade.log)

:end
rem Opened from Explorer (cmd /c and this script's full name), the window would
rem close before the result could be read.
set "caller=%cmdcmdline%"
if defined caller echo %caller% | find /i "%~f0" >nul && pause
exit /b %status%
