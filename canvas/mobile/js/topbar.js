/* touch layout: topbar */
