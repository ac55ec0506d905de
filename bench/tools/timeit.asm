; Runs one DOS program and prints the emulated CPU cycles it took (RDTSC
; before and after the run), then its exit code:
;   TIMEIT [/P] [/C] PROGRAM.EXE ARGS...
; With /P it also samples the program's instruction pointer 10,000 times an
; emulated second (IRQ 0 reprogrammed) and writes PROF.BIN in the current
; directory: the code segment seen first, then 16,384 counters, one per 4 bytes
; of code offset in it, then the samples taken elsewhere (BIOS, DOS, this
; program, the programs it runs), then 8,192 counters of the return addresses
; on the sampled code's frame chain, one per 8 bytes of code offset: the calls
; under way, for costs with their callees.
; With /C it counts the program's INT 21h calls by function (AH) and writes
; CALLS.BIN in the current directory: 256 counters of 4 bytes (the EXEC
; that starts the program is among them).
; Under DOSBox with cycles=fixed N a cycle is one emulated instruction, so
; the figures are the same from run to run whatever the host is doing.
        cpu     586
        org     100h

PIT_DIVISOR equ 119             ; 1.193182 MHz / 119: about 10 kHz

start:  mov     sp, stack_top
        mov     di, bss_start
        mov     cx, bss_end - bss_start
        xor     al, al
        rep     stosb
        mov     bx, stack_top + 15
        shr     bx, 4
        mov     ah, 4Ah         ; keep only what this program needs
        int     21h
        mov     si, 81h
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        cmp     al, '/'
        jne     .word
        lodsb
        or      al, 20h
        cmp     al, 'c'
        je      .count
        cmp     al, 'p'
        jne     usage
        mov     byte [profiling], 1
        jmp     .skip
.count: mov     byte [counting], 1
        jmp     .skip
.word:  cmp     al, 13
        je      usage
        mov     di, program
.copy:  stosb
        lodsb
        cmp     al, ' '
        je      .tail
        cmp     al, 13
        jne     .copy
        dec     si
.tail:  mov     byte [di], 0
        ; the rest of the tail, its blank first, is the program's tail
        dec     si
        mov     di, tail + 1
        xor     cx, cx
.rest:  lodsb
        stosb
        cmp     al, 13
        je      .ended
        inc     cx
        cmp     cx, 126
        jb      .rest
        mov     byte [di], 13
.ended: mov     [tail], cl
        mov     word [block + 2], tail
        mov     [block + 4], cs
        mov     word [block + 6], 5Ch
        mov     [block + 8], cs
        mov     word [block + 10], 6Ch
        mov     [block + 12], cs

        cmp     byte [profiling], 0
        je      .run
        mov     bx, sites_end + 15
        shr     bx, 4
        mov     ah, 4Ah
        int     21h
        mov     di, sites
        mov     cx, sites_end - sites
        xor     al, al
        rep     stosb
        mov     ax, 3508h
        int     21h
        mov     [old_irq0], bx
        mov     [old_irq0 + 2], es
        push    cs
        pop     es
        mov     dx, irq0
        mov     ax, 2508h
        int     21h
        cli
        mov     al, 36h
        out     43h, al
        mov     al, PIT_DIVISOR & 0FFh
        out     40h, al
        mov     al, PIT_DIVISOR >> 8
        out     40h, al
        sti

.run:   cmp     byte [counting], 0
        je      .timed
        mov     ax, 3521h
        int     21h
        mov     [old_int21], bx
        mov     [old_int21 + 2], es
        push    cs
        pop     es
        mov     dx, int21
        mov     ax, 2521h
        int     21h
.timed: rdtsc
        mov     [before], eax
        mov     [before + 4], edx
        mov     [saved_sp], sp
        mov     dx, program
        mov     bx, block
        mov     ax, 4B00h
        int     21h
        cli
        mov     bx, cs
        mov     ss, bx
        mov     sp, [cs:saved_sp]
        sti
        mov     ds, bx
        mov     es, bx
        pushf
        rdtsc
        sub     eax, [before]
        sbb     edx, [before + 4]
        mov     [took], eax
        mov     [took + 4], edx
        popf
        jc      refused

        cmp     byte [counting], 0
        je      .counted
        push    ds
        lds     dx, [old_int21]
        mov     ax, 2521h
        int     21h
        pop     ds
        mov     dx, calls_name
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .counted
        mov     bx, ax
        mov     dx, calls
        mov     cx, 1024
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
.counted:

        cmp     byte [profiling], 0
        je      .report
        cli
        mov     al, 36h
        out     43h, al
        xor     al, al
        out     40h, al
        out     40h, al
        sti
        push    ds
        lds     dx, [old_irq0]
        mov     ax, 2508h
        int     21h
        pop     ds
        mov     dx, prof_name
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .report
        mov     bx, ax
        mov     dx, seen_cs
        mov     cx, 2
        mov     ah, 40h
        int     21h
        mov     dx, histogram
        mov     cx, 32768
        mov     ah, 40h
        int     21h
        mov     dx, elsewhere
        mov     cx, 4
        mov     ah, 40h
        int     21h
        mov     dx, sites
        mov     cx, 16384
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h

.report:
        mov     dx, cycles_text
        call    print
        mov     eax, [took]
        mov     edx, [took + 4]
        call    print_u64
        mov     dx, code_text
        call    print
        mov     ah, 4Dh
        int     21h
        push    ax
        movzx   eax, al
        xor     edx, edx
        call    print_u64
        mov     dx, crlf
        call    print
        pop     ax
        mov     ah, 4Ch
        int     21h

refused:
        mov     dx, refused_text
        call    print
        mov     ax, 4CFFh
        int     21h

usage:  mov     dx, usage_text
        call    print
        mov     ax, 4CFFh
        int     21h

; The timer interrupt while profiling: one sample of where the program was,
; and the BIOS's own tick about 18.2 times a second.
irq0:   push    bp
        mov     bp, sp
        push    ax
        push    bx
        mov     ax, [bp + 4]    ; the interrupted CS
        mov     bx, cs
        cmp     ax, bx
        je      .other
        cmp     ax, 0A000h
        jae     .other
        cmp     word [cs:seen_cs], 0    ; the program's own code segment,
        jne     .known                  ; not that of a program it runs
        mov     [cs:seen_cs], ax
.known: cmp     ax, [cs:seen_cs]
        jne     .other
        mov     bx, [bp + 2]    ; the interrupted IP
        shr     bx, 2
        shl     bx, 1
        inc     word [cs:histogram + bx]
        ; the frame chain (EBP, as the program's functions keep it): each
        ; return address is a call under way
        push    cx
        push    si
        mov     si, [bp]        ; the interrupted BP
        mov     cx, 24
.frame: cmp     si, bp          ; frames lie above this handler's
        jbe     .walked
        test    si, 1
        jnz     .walked
        mov     bx, [ss:si + 4] ; the return offset (of a 32-bit EIP)
        shr     bx, 3
        shl     bx, 1
        inc     word [cs:sites + bx]
        mov     bx, [ss:si]     ; the caller's frame
        cmp     bx, si
        jbe     .walked
        mov     si, bx
        loop    .frame
.walked:
        pop     si
        pop     cx
        jmp     .tick
.other: inc     dword [cs:elsewhere]
.tick:  add     word [cs:bios_tick], PIT_DIVISOR
        pop     bx
        pop     ax
        pop     bp
        jc      .chain
        push    ax
        mov     al, 20h
        out     20h, al
        pop     ax
        iret
.chain: jmp     far [cs:old_irq0]

; INT 21h while counting: one more call of function AH, then DOS itself.
int21:  push    bx
        pushf
        mov     bl, ah
        xor     bh, bh
        shl     bx, 2
        add     word [cs:calls + bx], 1
        adc     word [cs:calls + bx + 2], 0
        popf
        pop     bx
        jmp     far [cs:old_int21]

; Writes the $-ended text at DX.
print:  mov     ah, 09h
        int     21h
        ret

; Writes EDX:EAX in decimal.
print_u64:
        mov     di, number_end
        mov     byte [di], '$'
        mov     ebx, 10
.digit: mov     ecx, eax        ; 64-bit by 10 in two 32-bit divisions
        mov     eax, edx
        xor     edx, edx
        div     ebx
        mov     esi, eax
        mov     eax, ecx
        div     ebx
        add     dl, '0'
        dec     di
        mov     [di], dl
        mov     edx, esi
        mov     ecx, eax
        or      ecx, edx
        jnz     .digit
        mov     dx, di
        jmp     print

usage_text   db "usage: TIMEIT [/P] [/C] PROGRAM ARGS...", 13, 10, "$"
refused_text db "TIMEIT: DOS could not run the program", 13, 10, "$"
cycles_text  db "cycles $"
code_text    db " exit $"
crlf         db 13, 10, "$"
prof_name    db "PROF.BIN", 0
calls_name   db "CALLS.BIN", 0
profiling    db 0
counting     db 0

section .bss
alignb 4
bss_start:
before:    resd 2
took:      resd 2
elsewhere: resd 1
old_irq0:  resd 1
old_int21: resd 1
calls:     resd 256
saved_sp:  resw 1
bios_tick: resw 1
seen_cs:   resw 1
block:     resw 7
tail:      resb 130
program:   resb 130
number:    resb 24
number_end: resb 2
alignb 16
histogram: resw 16384
bss_end:
           resb 1024
stack_top:
; Kept (and cleared) with /P only, so that a timed run finds DOS's memory as
; it was before there was a frame walk.
sites:     resw 8192
sites_end:
