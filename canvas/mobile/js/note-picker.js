/* touch layout: note-picker */
