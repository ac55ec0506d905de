; HELLO.COM [N]: prints a greeting and exits with code N (0 to 255,
; default 0). The sample program of the dosdemo package.
        org 100h
        mov dx, greeting
        mov ah, 09h             ; print a $-terminated string
        int 21h
        mov si, 81h             ; the command tail
        xor bx, bx              ; the exit code being read
skip:   lodsb
        cmp al, ' '
        je skip
digit:  sub al, '0'
        cmp al, 9
        ja done
        mov ah, 0
        xchg ax, bx             ; bx = bx * 10 + al
        mov cx, 10
        mul cx
        add bx, ax
        lodsb
        jmp digit
done:   mov ax, bx
        mov ah, 4Ch             ; exit with code AL
        int 21h
greeting: db 'Hello from DOS!', 13, 10, '$'
