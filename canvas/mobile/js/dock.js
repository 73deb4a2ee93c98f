/* touch layout: dock */
