; SCREEN.COM FILE: writes the text screen into the new file FILE as it is:
; the BIOS data bytes 0040:0049 to 0040:0085 (mode, columns, page start,
; cursors, rows less one), then the rows x columns character and colour
; pairs of the page shown. The bridge turns them into lines; this keeps what
; a batch file writes once DOSBox's shell has put its output back on CON.
; Assembled with `nasm -f bin`; the bytes are kept in screen_com.cc.
        org 100h
        mov si, 81h             ; the command tail
skip:   lodsb
        cmp al, ' '
        je skip
        cmp al, 9
        je skip
        lea dx, [si-1]
find:   cmp al, ' '
        jbe found
        lodsb
        jmp find
found:  mov byte [si-1], 0
        mov ah, 3Ch             ; create or empty the file
        xor cx, cx
        int 21h
        jc fail
        mov bx, ax
        mov ax, 40h             ; the BIOS data area
        mov ds, ax
        mov dx, 49h
        mov cx, 3Dh
        mov ah, 40h
        int 21h
        jc fail
        mov al, [84h]           ; rows less one
        inc al
        mul byte [4Ah]          ; columns
        shl ax, 1
        mov cx, ax
        mov dx, [4Eh]           ; the page's start
        mov ax, 0B800h
        mov ds, ax
        mov ah, 40h
        int 21h
        jc fail
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
fail:   mov ax, 4C01h
        int 21h
