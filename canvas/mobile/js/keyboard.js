/* touch layout: keyboard */
