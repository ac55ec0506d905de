; The floor of MOVRA /F /REMOVE NAME: ask for the removal script, go to
; DOSDIR, read the file list, delete each file (a folder, or an entry that
; will not go, is asked for its attributes and tried as a folder), delete
; the list and the script files, remove the folders inner first, come back
; and remove the script folder.
;   REMOVE C:\DOS NAME
%include "common.inc"

BUFSZ   equ     4096

start:  mov     si, 81h
        mov     di, dosdir
        call    next_arg
        mov     di, pkg
        call    next_arg
        ; where we are, to come back
        mov     ah, 19h
        int     21h
        add     al, 'A'
        mov     [cwd], al
        mov     word [cwd + 1], 5C3Ah   ; ":\"
        mov     ah, 47h
        xor     dl, dl
        mov     si, cwd + 3
        int     21h
        ; DOSDIR\PACKAGES\NAME\REMOVE.BAT: is there one to run?
        mov     di, path
        mov     si, dosdir
        call    copy_str
        mov     al, '\'
        stosb
        call    script_path
        mov     si, remove_bat
        call    copy_str
        mov     dx, path
        mov     ax, 4300h
        int     21h
        ; into DOSDIR
        mov     dl, [dosdir]
        and     dl, 0DFh
        sub     dl, 'A'
        mov     ah, 0Eh
        int     21h
        mov     dx, dosdir
        mov     ah, 3Bh
        int     21h
        ; PACKAGES\NAME.LST
        mov     di, list
        mov     si, packages
        call    copy_str
        mov     si, pkg
        call    copy_str
        mov     si, lst
        call    copy_str
        mov     word [fend], fbuf
        mov     dx, list
        mov     ax, 3D00h
        int     21h
        jc      .records
        mov     [handle], ax
.scan:  mov     di, buf
        add     di, [pos]
        mov     cx, [fill]
        sub     cx, [pos]
        jz      .more
        mov     bx, di
        mov     al, 10
        repne   scasb
        jne     .more
        mov     byte [di - 1], 0
        mov     ax, di
        sub     ax, buf
        mov     [pos], ax
        mov     si, bx
        call    entry
        jmp     .scan
.more:  cmp     byte [eof], 0
        jne     .last
        mov     si, buf
        add     si, [pos]
        mov     cx, [fill]
        sub     cx, [pos]
        mov     [fill], cx
        mov     di, buf
        rep     movsb
        mov     word [pos], 0
        mov     dx, buf
        add     dx, [fill]
        mov     cx, BUFSZ
        sub     cx, [fill]
        mov     bx, [handle]
        mov     ah, 3Fh
        int     21h
        jc      .at_end
        test    ax, ax
        jz      .at_end
        add     [fill], ax
        jmp     .scan
.at_end:
        mov     byte [eof], 1
        jmp     .scan
.last:  mov     cx, [fill]
        sub     cx, [pos]
        jz      .close
        mov     si, buf
        add     si, [pos]
        mov     bx, si
        add     bx, cx
        mov     byte [bx], 0
        mov     ax, [fill]
        mov     [pos], ax
        call    entry
.close: mov     bx, [handle]
        mov     ah, 3Eh
        int     21h
        mov     dx, list
        mov     ah, 41h
        int     21h
.records:
        ; the six script files
        mov     bx, scripts
.script:
        mov     si, [bx]
        test    si, si
        jz      .folders
        push    bx
        push    si
        mov     di, path
        call    script_path
        pop     si
        call    copy_str
        mov     dx, path
        mov     ah, 41h
        int     21h
        pop     bx
        add     bx, 2
        jmp     .script
        ; the listed folders, inner first
.folders:
        mov     bx, [fcount]
        test    bx, bx
        jz      .back
        dec     bx
        mov     [fcount], bx
        shl     bx, 1
        mov     dx, [fstack + bx]
        mov     ah, 3Ah
        int     21h
        jmp     .folders
.back:  mov     dl, [cwd]
        sub     dl, 'A'
        mov     ah, 0Eh
        int     21h
        mov     dx, cwd
        mov     ah, 3Bh
        int     21h
        ; DOSDIR\PACKAGES\NAME
        mov     di, path
        mov     si, dosdir
        call    copy_str
        mov     al, '\'
        stosb
        call    script_path
        mov     byte [di - 1], 0
        mov     dx, path
        mov     ah, 3Ah
        int     21h
        xor     al, al
        jmp     quit

; Appends "PACKAGES\NAME\" at DI.
script_path:
        mov     si, packages
        call    copy_str
        mov     si, pkg
        call    copy_str
        mov     al, '\'
        stosb
        mov     byte [di], 0
        ret

; One line of the list at SI, zero-ended.
entry:  mov     di, si
.conv:  mov     al, [di]
        test    al, al
        jz      .ends
        cmp     al, '/'
        jne     .keep
        mov     byte [di], '\'
.keep:  inc     di
        jmp     .conv
.ends:  cmp     di, si
        je      .done
        cmp     byte [di - 1], 13
        jne     .no_cr
        dec     di
        mov     byte [di], 0
.no_cr: mov     byte [isdir], 0
        cmp     di, si
        je      .done
        cmp     byte [di - 1], '\'
        jne     .named
        dec     di
        mov     byte [di], 0
        mov     byte [isdir], 1
.named: cmp     di, si
        je      .done
        mov     [cur], si
        mov     bx, packages
        mov     cx, 8
.pk:    mov     al, [si]
        cmp     al, 'a'
        jb      .upper
        cmp     al, 'z'
        ja      .upper
        sub     al, 20h
.upper: cmp     al, [bx]
        jne     .ours
        inc     si
        inc     bx
        loop    .pk
        ret                     ; the package's own records go by name
.ours:  cmp     byte [isdir], 0
        jne     .folder
        mov     dx, [cur]
        mov     ah, 41h
        int     21h
        jnc     .done
        mov     dx, [cur]
        mov     ax, 4300h
        int     21h
        jc      .folder
        test    cx, 10h
        jz      .done
.folder:
        mov     bx, [fcount]
        cmp     bx, 512
        jae     .try
        mov     di, [fend]
        cmp     di, fbuf + 4096 - 150
        jae     .try
        shl     bx, 1
        mov     [fstack + bx], di
        inc     word [fcount]
        mov     si, [cur]
        call    copy_str
        inc     di
        mov     [fend], di
.try:   mov     dx, [cur]
        mov     ah, 3Ah
        int     21h
.done:  ret

packages:    db      "PACKAGES\", 0
lst:         db      ".LST", 0
remove_bat:  db      "REMOVE.BAT", 0
needs_txt:   db      "NEEDS.TXT", 0
install_bat: db      "INSTALL.BAT", 0
depends_bat: db      "DEPENDS.BAT", 0
depends_txt: db      "DEPENDS.TXT", 0
upgrade_bat: db      "UPGRADE.BAT", 0
scripts:     dw      remove_bat, needs_txt, install_bat, depends_bat, depends_txt, upgrade_bat, 0

handle:  dw      0
pos:     dw      0
fill:    dw      0
fcount:  dw      0
fend:    dw      0
cur:     dw      0
eof:     db      0
isdir:   db      0

section .bss
dosdir:  resb    128
pkg:     resb    16
cwd:     resb    72
path:    resb    160
list:    resb    160
fstack:  resw    512
fbuf:    resb    4096
buf:     resb    BUFSZ + 2
