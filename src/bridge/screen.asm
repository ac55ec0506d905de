; SCREEN.COM FILE: writes the text screen into the new file FILE as it is:
; the BIOS data bytes 0040:0049 to 0040:0085 (mode, columns, page start,
; cursors, rows less one), then the rows x columns character and colour
; pairs of the page shown, and last one byte: 1 when standard output is a
; device again (DOSBox's shell has put it back on CON after a redirection),
; 0 while it is still the bridge's file. The bridge turns the screen into
; lines; with 1 they are what the command wrote once its output was lost,
; with 0 only what it wrote to the screen or to standard error.
; Assembled with `nasm -f bin`; the bytes are kept in screen_com.cc.
        org 100h
        mov ax, 4400h           ; what is standard output?
        mov bx, 1
        int 21h
        jc device               ; unknown: keep the screen as output
        test dl, 80h
        jz parse
device: mov byte [lost], 1
parse:  mov si, 81h             ; the command tail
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
        push cs
        pop ds
        mov dx, lost
        mov cx, 1
        mov ah, 40h
        int 21h
        jc fail
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
fail:   mov ax, 4C01h
        int 21h
lost:   db 0
