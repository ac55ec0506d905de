@ECHO OFF
REM After an upgrade: settings back, the old copy gone.
IF NOT EXIST %DOSDIR%\DOSDEMO.SAV GOTO END
COPY %DOSDIR%\DOSDEMO.SAV %DOSDIR%\DOSDEMO.CFG
DEL %DOSDIR%\DOSDEMO.SAV
ECHO dosdemo: settings restored
:END
