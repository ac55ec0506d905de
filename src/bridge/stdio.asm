; STDIO.COM OUT IN: makes the calling shell's standard output the new file
; OUT and its standard input the file IN, for the rest of the shell's life.
; DOSBox's own redirection ends with the command it is given, and a CALLed
; batch file runs after that: this is how movra-dos captures its output and
; feeds its input. (DOSBox's NUL reads as endless zero bytes, not as end of
; input: with nothing to feed, IN is an empty file.)
; It also clears the screen into 80 x 50 text, so that SCREEN.COM finds
; there only what escaped the file, and as much of it as fits.
; Assembled with `nasm -f bin`; the bytes are kept in stdio_com.cc.
        org 100h
        mov ax, 3               ; 80 x 25 text, cleared
        int 10h
        mov ax, 1112h           ; the 8 x 8 font: 50 rows
        xor bl, bl
        int 10h
        mov si, 81h             ; the command tail
        call next
        push si
        mov ah, 3Ch             ; create or empty OUT
        xor cx, cx
        int 21h
        jc fail
        mov cl, 1
        call give
        pop si
        call next
        mov ax, 3D00h           ; IN for reading
        int 21h
        jc fail
        mov cl, 0
        call give
        mov ax, 4C00h
        int 21h
fail:   mov ax, 4C01h
        int 21h

; The next word of the command tail at SI: DX points at it, now ended by a
; zero; SI just after it.
next:   lodsb
        cmp al, ' '
        je next
        cmp al, 9
        je next
        lea dx, [si-1]
.find:  cmp al, ' '
        jbe .found
        lodsb
        jmp .find
.found: mov byte [si-1], 0
        ret

; Moves our handle AX into the parent's handle slot CL. Our slot is freed
; without closing, so the file stays open for the parent when we end.
give:   mov bx, ax
        les di, [34h]           ; our handle table
        mov al, [es:di+bx]
        mov byte [es:di+bx], 0FFh
        mov es, [16h]           ; the parent's PSP
        les di, [es:34h]        ; its handle table
        xor ch, ch
        add di, cx
        mov [es:di], al
        ret
