; MOVRA's start-up in DOS and the DOS call that C cannot make: program
; start, and running a program.
; The compiled code runs in real mode with 32-bit operands (g++ -m16) and
; needs SS = DS = ES, all on the data segment that follows the code. It
; passes the first three arguments in EAX, EDX and ECX (-mregparm=3).
bits 16
cpu 386

extern dos_start
extern __code_paras, __bss_start, __bss_end, __stack_top, __data_paras

section .startup progbits alloc exec

global _start
_start:
    ; A 386 or later: an 8086 keeps flag bits 12-15 set, a 286 in real
    ; mode keeps them clear.
    cpu 8086
    pushf
    pushf
    pop ax
    and ax, 0x0FFF
    push ax
    popf
    pushf
    pop ax
    and ax, 0xF000
    cmp ax, 0xF000
    je .old_cpu
    mov ax, 0xF000
    push ax
    popf
    pushf
    pop ax
    popf
    test ax, 0xF000
    jz .old_cpu
    cpu 386

    mov bx, es                  ; the PSP
    mov ax, cs
    add ax, __code_paras
    mov [cs:data_seg], ax
    mov ds, ax
    mov es, ax
    cli
    mov ss, ax
    mov esp, __stack_top
    sti
    cld
    mov di, __bss_start
    mov cx, __bss_end
    sub cx, di
    shr cx, 2                   ; both ends lie on 4 bytes
    xor eax, eax
    rep stosd
    ; Keep the code and the data segment up to the stack's top; the heap
    ; grows the block later. The rest goes back to DOS for the programs
    ; MOVRA starts.
    mov ax, ds
    sub ax, bx
    add ax, __data_paras
    mov es, bx
    push bx
    mov bx, ax
    mov ah, 0x4A
    int 0x21
    pop bx
    push ds
    pop es
    jc .no_memory
    movzx eax, bx
    call dword dos_start        ; never returns
    mov ax, 0x4CFF
    int 0x21

.old_cpu:
    mov dx, old_cpu_text
    jmp .fail
.no_memory:
    mov dx, memory_text
.fail:
    mov ax, cs
    mov ds, ax
    mov ah, 0x09
    int 0x21
    mov ax, 0x4CFF
    int 0x21

old_cpu_text db "MOVRA needs a 386 or later.", 13, 10, "$"
memory_text db "Insufficient memory.", 13, 10, "$"

section .text align=1

; The data segment, for code that finds another in DS (an interrupt
; handler), and whether a program that MOVRA started runs.
global data_seg, child_running
data_seg dw 0
child_running db 0
saved_ss dw 0
saved_esp dd 0

; int dos_exec(const char* path, void* parameter_block)
; DOS 2 keeps no register across 4B00h but CS:IP: the stack is saved in
; the code segment.
global dos_exec
dos_exec:
    push ebp
    push ebx
    push esi
    push edi
    push ds
    push es
    mov ebx, edx                ; the parameter block
    mov edx, eax                ; the path
    mov [cs:saved_ss], ss
    mov [cs:saved_esp], esp
    mov byte [cs:child_running], 1
    mov ax, 0x4B00
    int 0x21
    cli
    mov ss, [cs:saved_ss]
    mov esp, [cs:saved_esp]
    sti
    mov byte [cs:child_running], 0
    pop es
    pop ds
    pop edi
    pop esi
    pop ebx
    pop ebp
    jc .refused
    movzx eax, ax
    o32 ret
.refused:
    mov eax, -1
    o32 ret
