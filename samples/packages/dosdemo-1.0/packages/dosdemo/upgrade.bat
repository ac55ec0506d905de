@ECHO OFF
REM Before an upgrade: keep the settings aside.
IF NOT EXIST %DOSDIR%\DOSDEMO.CFG GOTO END
COPY %DOSDIR%\DOSDEMO.CFG %DOSDIR%\DOSDEMO.SAV
ECHO dosdemo: settings saved
:END
