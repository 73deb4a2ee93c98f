/* touch layout: mobile-settings */
